#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "ev/yazici/print_backend_job.h"
#include "ortak/unique_fd.h"

namespace bz::yazici {
namespace {

bool plain_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-';
}

// Root's own (or the given owner's) and writable by nobody else; a sticky folder may be writable
// by all, as nobody can rename or delete what another user put there.
bool safe_on_the_way(const struct stat& st, unsigned owner) {
  if (!S_ISDIR(st.st_mode) || st.st_uid != owner) return false;
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !others_write || (st.st_mode & S_ISVTX) != 0;
}

bool write_whole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string device_uri_of(std::string_view folder) {
  return std::string(BACKEND_SCHEME) + ":" + std::string(folder);
}

std::optional<std::string> folder_of_device_uri(std::string_view uri) {
  const std::string prefix = std::string(BACKEND_SCHEME) + ":";
  if (!uri.starts_with(prefix)) return std::nullopt;
  const std::string_view path = uri.substr(prefix.size());
  if (path.empty() || path.front() != '/') return std::nullopt;
  for (const char c : path)
    if (!plain_character(c)) return std::nullopt;
  std::string_view last;
  for (std::size_t at = 1; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    last = part;
    at = end + 1;
  }
  if (last != PRINT_FOLDER_NAME) return std::nullopt;
  return std::string(path);
}

int open_checked_print_folder(const std::string& folder, unsigned owner, std::string& why) {
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!current.valid() || ::fstat(current.get(), &st) != 0 || !safe_on_the_way(st, owner)) {
    why = "k\u00f6k klas\u00f6r g\u00fcvenilir de\u011fil";
    return -1;
  }
  std::size_t at = 1;
  while (at <= folder.size()) {
    const std::size_t end = std::min(folder.find('/', at), folder.size());
    const std::string part = folder.substr(at, end - at);
    const bool last = end == folder.size();
    UniqueFd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      why = "yazd\u0131rma klas\u00f6r\u00fc a\u00e7\u0131lamad\u0131: " + folder.substr(0, end);
      return -1;
    }
    if (::fstat(next.get(), &st) != 0 || !safe_on_the_way(st, owner) ||
        (last && (st.st_mode & 077) != 0)) {
      why = "yazd\u0131rma klas\u00f6r\u00fc g\u00fcvenilir de\u011fil: " + folder.substr(0, end);
      return -1;
    }
    current = std::move(next);
    at = end + 1;
  }
  return current.release();
}

std::optional<std::string> write_job(int folder, int input) {
  const std::string aside = "." + std::string(JOB_FILE_NAME) + "." + std::to_string(::getpid());
  ::unlinkat(folder, aside.c_str(), 0);  // left over by a job that was cut off
  UniqueFd out(::openat(folder, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600));
  if (!out.valid()) return "i\u015f dosyas\u0131 yaz\u0131lamad\u0131";
  const auto give_up = [&](std::string why) -> std::optional<std::string> {
    ::unlinkat(folder, aside.c_str(), 0);
    return why;
  };
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(input, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up("belge okunamad\u0131");
    if (n == 0) break;
    if (!write_whole(out.get(), buffer, static_cast<std::size_t>(n)))
      return give_up("i\u015f dosyas\u0131 yaz\u0131lamad\u0131");
  }
  if (::fsync(out.get()) != 0) return give_up("i\u015f dosyas\u0131 yaz\u0131lamad\u0131");
  const std::string job(JOB_FILE_NAME);
  if (::renameat(folder, aside.c_str(), folder, job.c_str()) != 0)
    return give_up("i\u015f dosyas\u0131 yerine konamad\u0131");
  return std::nullopt;
}

}  // namespace bz::yazici
