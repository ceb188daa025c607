#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "ev/gezgin/trash.h"
#include "ortak/fd_io.h"
#include "ortak/unique_fd.h"

namespace bz::gezgin {
namespace {

// Tries of a free name in the trash before giving up.
constexpr int MAX_NAME_TRIES = 1000;

Error system_error_text(int error) { return fail(std::generic_category().message(error)); }

// Opens (making it when missing, private to the user) one folder of the trash, not following a
// link in its place.
Result<UniqueFd> open_trash_folder(int parent, const char* name) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return system_error_text(errno);
  UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return system_error_text(errno);
  return folder;
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// "name", then "name 2.ext", "name 3.ext", … keeping the extension of a file's name.
std::string candidate_name(const std::string& base, int n) {
  if (n == 1) return base;
  const std::size_t dot = base.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? base.substr(0, dot) : base;
  const std::string extension = has_extension ? base.substr(dot) : std::string();
  return stem + " " + std::to_string(n) + extension;
}

}  // namespace

std::string trash_info_path(const std::filesystem::path& item) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : item.native()) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '_' || b == '.' || b == '~' || b == '/';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += HEX[b >> 4];
      encoded += HEX[b & 0x0F];
    }
  }
  return encoded;
}

Result<void> move_to_trash(const std::filesystem::path& item,
                           const std::filesystem::path& data_home) {
  if (!item.is_absolute() || !item.has_filename()) return fail("Geçersiz yol.");
  std::error_code made;
  std::filesystem::create_directories(data_home, made);
  UniqueFd home(::open(data_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!home.valid()) return system_error_text(errno);
  Result<UniqueFd> trash = open_trash_folder(home.get(), "Trash");
  if (!trash) return fail(trash.error());
  Result<UniqueFd> files = open_trash_folder(trash->get(), "files");
  if (!files) return fail(files.error());
  Result<UniqueFd> info = open_trash_folder(trash->get(), "info");
  if (!info) return fail(info.error());

  struct stat item_stat {};
  if (::lstat(item.c_str(), &item_stat) != 0) return system_error_text(errno);
  struct stat files_stat {};
  if (::fstat(files->get(), &files_stat) != 0) return system_error_text(errno);
  // The trash of the user's home holds only what can be moved there whole; a copy that replaces
  // the original would be a delete for good if it went wrong half-way.
  if (item_stat.st_dev != files_stat.st_dev) return system_error_text(EXDEV);

  const std::string body =
      "[Trash Info]\nPath=" + trash_info_path(item) + "\nDeletionDate=" + deletion_date() + "\n";
  const std::string base = item.filename().native();
  for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
    const std::string name = candidate_name(base, n);
    const std::string info_name = name + ".trashinfo";
    // The .trashinfo made with O_EXCL reserves the name, so two deletes of the same name never share one.
    UniqueFd record(::openat(info->get(), info_name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!record.valid()) {
      if (errno == EEXIST) continue;
      return system_error_text(errno);
    }
    if (!write_all(record.get(), body) || ::fsync(record.get()) != 0) {
      const int error = errno;
      ::unlinkat(info->get(), info_name.c_str(), 0);
      return system_error_text(error != 0 ? error : EIO);
    }
    record.reset();
    if (::renameat2(AT_FDCWD, item.c_str(), files->get(), name.c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    const int error = errno;
    ::unlinkat(info->get(), info_name.c_str(), 0);
    if (error == EEXIST) continue;  // a stray item in files/ without its record
    return system_error_text(error);
  }
  return system_error_text(EEXIST);
}

}  // namespace bz::gezgin
