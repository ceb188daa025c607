#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ortak/secure_folder.h"
#include "ortak/unique_fd.h"

namespace bz {
namespace {

constexpr uid_t ROOT = 0;
// Deeper folders than this are left as they are and fail the content step: no folder of the
// program nests anywhere near it, and each level holds one descriptor open.
constexpr int MAX_DEPTH = 32;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The names of the folder's entries, without "." and "..". Nothing when it cannot be listed.
std::optional<std::vector<std::string>> entry_names(int folder_fd) {
  const int copy = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return std::nullopt;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

void drop_access_lists(int fd) {
  // Extended entries would grant rights beside the mode bits; a file system without them answers
  // ENODATA or ENOTSUP, which is what we want anyway.
  ::fremovexattr(fd, "system.posix_acl_access");
  ::fremovexattr(fd, "system.posix_acl_default");
}

// Sets the mode of what an O_PATH descriptor names. fchmod does not take O_PATH descriptors;
// the descriptor's /proc entry names exactly the opened inode, so this cannot be redirected.
bool change_mode(int path_fd, mode_t mode) {
  const std::string proc = "/proc/self/fd/" + std::to_string(path_fd);
  return ::chmod(proc.c_str(), mode) == 0;
}

struct Rights {
  mode_t folder;
  mode_t file;
  mode_t program;  // a file with its owner-execute bit
};

Rights rights_for(bool users_read) {
  if (users_read) return {0755, 0644, 0755};
  return {0700, 0600, 0700};
}

struct ContentOutcome {
  bool owner_failed = false;
  bool rights_failed = false;
};

// Owner and rights of everything below folder_fd, depth first.
void secure_content(int folder_fd, const Rights& rights, int depth, ContentOutcome& outcome) {
  const auto names = entry_names(folder_fd);
  if (!names) {
    outcome.rights_failed = true;
    return;
  }
  for (const std::string& name : *names) {
    UniqueFd entry(::openat(folder_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) {
      if (errno != ENOENT) outcome.rights_failed = true;
      continue;
    }
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0) {
      outcome.rights_failed = true;
      continue;
    }
    if (::fchownat(entry.get(), "", ROOT, ROOT, AT_EMPTY_PATH) != 0) outcome.owner_failed = true;
    if (S_ISLNK(info.st_mode)) continue;  // a link has no rights of its own; never followed
    if (S_ISDIR(info.st_mode)) {
      UniqueFd folder(
          ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat again {};
      // The same folder that was examined, not one swapped in since.
      if (!folder.valid() || ::fstat(folder.get(), &again) != 0 || again.st_ino != info.st_ino ||
          again.st_dev != info.st_dev) {
        outcome.rights_failed = true;
        continue;
      }
      drop_access_lists(folder.get());
      if (::fchmod(folder.get(), rights.folder) != 0) outcome.rights_failed = true;
      if (depth + 1 >= MAX_DEPTH) {
        outcome.rights_failed = true;
        continue;
      }
      secure_content(folder.get(), rights, depth + 1, outcome);
      continue;
    }
    const mode_t mode = (info.st_mode & S_IXUSR) ? rights.program : rights.file;
    if (!change_mode(entry.get(), mode)) outcome.rights_failed = true;
  }
}

// Removes links and extra names of files among the folder's direct entries.
void remove_planted_entries(int folder_fd) {
  const auto names = entry_names(folder_fd);
  if (!names) return;
  for (const std::string& name : *names) {
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The program makes neither links nor second names of its files here; one that exists was
    // put there by someone else, and changing its owner or rights would change its target.
    if (S_ISLNK(info.st_mode) || (!S_ISDIR(info.st_mode) && info.st_nlink > 1))
      ::unlinkat(folder_fd, name.c_str(), 0);
  }
}

bool writable_by_others(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return true;
  if (info.st_mode & S_IWOTH) return true;
  // A group other than root's that may write there counts as others too.
  if ((info.st_mode & S_IWGRP) && info.st_gid != ROOT) return true;
  return info.st_uid != ROOT && info.st_uid != ::geteuid();
}

}  // namespace

bool is_link_entry(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISLNK(info.st_mode);
}

Result<void> secure_folder(const std::filesystem::path& folder, bool users_read) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return fail(error.message());
  if (writable_by_others(folder.parent_path()))
    return fail("\u00fcst klas\u00f6r ba\u015fkalar\u0131nca yaz\u0131labilir");
  if (is_link_entry(folder) && ::unlink(folder.c_str()) != 0)
    return fail("ba\u011flant\u0131 noktas\u0131 kald\u0131r\u0131lamad\u0131: " +
                system_text(errno));
  std::filesystem::create_directories(folder, error);
  if (error) return fail(error.message());

  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return fail("klas\u00f6r ba\u011flant\u0131 noktas\u0131");
    return fail(system_text(errno));
  }

  remove_planted_entries(fd.get());

  const Rights rights = rights_for(users_read);
  if (::fchown(fd.get(), ROOT, ROOT) != 0) return fail("klas\u00f6r sahibi ayarlanamad\u0131");
  ContentOutcome content;
  drop_access_lists(fd.get());
  if (::fchmod(fd.get(), rights.folder) != 0) return fail("klas\u00f6r izinleri ayarlanamad\u0131");
  secure_content(fd.get(), rights, 0, content);
  if (content.owner_failed) return fail("klas\u00f6r sahibi ayarlanamad\u0131");
  if (content.rights_failed)
    return fail("klas\u00f6r i\u00e7eri\u011finin izinleri ayarlanamad\u0131");
  return {};
}

}  // namespace bz
