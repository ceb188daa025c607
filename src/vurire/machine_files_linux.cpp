#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "ortak/fd_io.h"
#include "ortak/random_bytes.h"
#include "ortak/unique_fd.h"
#include "vurire/machine_files.h"

namespace bz::vurire {
namespace {

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Deletes the entries of the open folder `folder`, then closes it. Every step goes through
// descriptors opened with O_NOFOLLOW, so a link swapped in meanwhile is only ever unlinked.
void empty_folder(UniqueFd folder, int depth) {
  if (depth > 256) return;
  const int listing_fd = ::dup(folder.get());
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      UniqueFd child(
          ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.valid()) empty_folder(std::move(child), depth + 1);
      ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(folder.get(), name.c_str(), 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

Result<void> install_executable(const std::filesystem::path& source,
                                const std::filesystem::path& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(system_text(errno));
  UniqueFd folder(
      ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return fail(system_text(errno));
  const std::string temporary = "." + target.filename().string() + "." + random_hex(8);
  // Created 0700: only root reaches the half-written file.
  UniqueFd out(::openat(folder.get(), temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out.valid()) return fail(system_text(errno));
  const auto drop = [&](int error) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return fail(system_text(error));
  };
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return drop(errno);
    if (n == 0) break;
    if (!write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n))))
      return drop(errno);
  }
  if (::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0) return drop(errno);
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), target.filename().c_str()) != 0)
    return drop(errno);
  return {};
}

void remove_tree(const std::filesystem::path& path) {
  UniqueFd parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return;
  const std::string name = path.filename().string();
  struct stat info {};
  if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    ::unlinkat(parent.get(), name.c_str(), 0);
    return;
  }
  UniqueFd folder(
      ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.valid()) empty_folder(std::move(folder), 0);
  ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
}

void end_running_copies(const std::filesystem::path& executable, pid_t except) {
  const std::string wanted = executable.string();
  const std::string replaced = wanted + " (deleted)";
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == except) continue;
    // The pidfd pins the process: what is read and signalled below is one and the same.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd.valid()) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    struct stat owner {};
    if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != 0) continue;
    std::error_code error;
    const std::string running = std::filesystem::read_symlink(base + "/exe", error).string();
    if (error || (running != wanted && running != replaced)) continue;
    ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
  }
  ::closedir(proc);
}

}  // namespace bz::vurire
