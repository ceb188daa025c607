#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ev/cihaz/data_folder.h"
#include "ev/cihaz/device_record.h"
#include "ortak/process_mode.h"
#include "ortak/secure_folder.h"

namespace bz::cihaz {
namespace {

// Whoever may rename entries in the parent could move the checked folder away and put another
// in its place between two uses.
bool parent_is_safe(int parent_fd) {
  struct stat info {};
  if (::fstat(parent_fd, &info) != 0) return false;
  if (info.st_mode & S_IWOTH) return false;
  if ((info.st_mode & S_IWGRP) && info.st_gid != 0 && info.st_gid != ::getegid()) return false;
  return info.st_uid == 0 || info.st_uid == ::geteuid();
}

}  // namespace

DataFolder open_data_folder(bool create) {
  DataFolder result;
  auto folder = data_folder();
  if (!folder) {
    result.state = DataFolder::State::untrusted;
    return result;
  }
  if (machine_mode() && create && !secure_folder(*folder, false)) {
    result.state = DataFolder::State::untrusted;
    return result;
  }
  const std::filesystem::path parent = folder->parent_path();
  if (create) {
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
  }
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) {
    result.state = errno == ENOENT ? DataFolder::State::missing : DataFolder::State::untrusted;
    return result;
  }
  if (!parent_is_safe(parent_fd.get())) {
    result.state = DataFolder::State::untrusted;
    return result;
  }
  const std::string name = folder->filename().string();
  if (create && ::mkdirat(parent_fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    result.state = DataFolder::State::untrusted;
    return result;
  }
  UniqueFd fd(
      ::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // ELOOP/ENOTDIR: a link or a file in the folder's place; it is not followed, and not removed
    // either in the user's own folder, where only the user could have put it.
    result.state = errno == ENOENT ? DataFolder::State::missing : DataFolder::State::untrusted;
    return result;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) {
    result.state = DataFolder::State::untrusted;
    return result;
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), info.st_mode & 0700) != 0) {
    result.state = DataFolder::State::untrusted;
    return result;
  }
  result.state = DataFolder::State::open;
  result.fd = std::move(fd);
  return result;
}

}  // namespace bz::cihaz
