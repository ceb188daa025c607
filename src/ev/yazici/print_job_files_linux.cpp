#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "ev/yazici/print_job_files.h"

namespace bz::yazici {
namespace {

using namespace std::chrono_literals;

constexpr Duration STABILITY_WAIT = 1s;

JobFile job_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_job(const JobFile& a, const JobFile& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         same_time(a.modified, b.modified);
}

// A job is a plain file with no other name: a hard link planted in the folder would otherwise
// hand some other file of this computer to the technician.
bool plain_single_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

std::optional<struct stat> entry_stat(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

}  // namespace

UniqueFd open_print_folder(const std::string& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<JobFile> read_job_entry(int folder, const std::string& name) {
  const auto st = entry_stat(folder, name);
  if (!st) return std::nullopt;
  return job_of(*st);
}

std::optional<JobFile> wait_print_file_complete(int folder, const std::string& name,
                                                const Clock& clock) {
  const auto first = entry_stat(folder, name);
  if (!first || !plain_single_file(*first) || first->st_size == 0) return std::nullopt;
  clock.sleep_for(STABILITY_WAIT);
  const auto second = entry_stat(folder, name);
  if (!second || !same_job(job_of(*first), job_of(*second))) return std::nullopt;
  const JobFile job = job_of(*second);
  if (!open_job(folder, name, job).valid()) return std::nullopt;
  return job;
}

bool move_job(int folder, const std::string& from, const std::string& to) {
  return ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0;
}

UniqueFd open_job(int folder, const std::string& name, const JobFile& expected) {
  // O_NOFOLLOW refuses a link in the job's place; O_NONBLOCK keeps a planted pipe from holding
  // the open until someone writes to it.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !plain_single_file(st) || !same_job(job_of(st), expected)) {
    return {};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

void delete_job(int folder, const std::string& name) { ::unlinkat(folder, name.c_str(), 0); }

bool changed_before(const JobFile& job, const timespec& moment) {
  if (job.modified.tv_sec != moment.tv_sec) return job.modified.tv_sec < moment.tv_sec;
  return job.modified.tv_nsec < moment.tv_nsec;
}

}  // namespace bz::yazici
