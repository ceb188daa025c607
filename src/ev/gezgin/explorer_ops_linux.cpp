#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "ev/gezgin/entry_order.h"
#include "ev/gezgin/explorer_ops.h"
#include "ev/gezgin/trash.h"
#include "ev/gezgin/wire_path.h"
#include "ortak/user_folders.h"
#include "ortak/utf8.h"

namespace bz::gezgin {
namespace {

Error failure(std::string_view text) { return fail(std::string(text)); }

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::filesystem::path(value)
                                             : std::filesystem::path();
}

std::uint64_t seconds_since_epoch(const struct stat& s) {
  return s.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(s.st_mtim.tv_sec);
}

bool exists_no_follow(const std::filesystem::path& path, struct stat* out = nullptr) {
  struct stat s {};
  const bool found = ::lstat(path.c_str(), &s) == 0;
  if (found && out != nullptr) *out = s;
  return found;
}

Result<Json> make_folder(std::string_view wire_path, std::string_view raw_name) {
  Result<std::string> name = validate_new_name(raw_name);
  if (!name) return failure(name.error());
  const std::string new_wire = wire_join(wire_path, *name);
  const std::optional<std::filesystem::path> local = to_local_path(new_wire);
  if (!local) return failure(TEXT_FOLDER_NOT_CREATED);
  if (exists_no_follow(*local)) return failure(TEXT_NAME_TAKEN);
  if (::mkdir(local->c_str(), 0777) != 0) {
    if (errno == EACCES || errno == EPERM) return failure(TEXT_NO_WRITE_RIGHT);
    if (errno == EEXIST) return failure(TEXT_NAME_TAKEN);
    return failure(TEXT_FOLDER_NOT_CREATED);
  }
  return Json{{"yol", new_wire}};
}

Result<Json> rename_entry(std::string_view wire_path, std::string_view raw_name) {
  Result<std::string> name = validate_new_name(raw_name);
  if (!name) return failure(name.error());
  const std::optional<std::string> parent = wire_parent(wire_path);
  if (!parent) return failure(TEXT_DRIVE_NOT_RENAMED);
  const std::optional<std::filesystem::path> old_local = to_local_path(wire_path);
  struct stat old_stat {};
  if (!old_local || !exists_no_follow(*old_local, &old_stat)) return failure(TEXT_ITEM_NOT_FOUND);
  const std::string new_wire = wire_join(*parent, *name);
  const std::optional<std::filesystem::path> new_local = to_local_path(new_wire);
  if (!new_local) return failure(TEXT_NOT_RENAMED);
  const bool case_only = lower_case(wire_path) == lower_case(new_wire);
  if (!case_only && exists_no_follow(*new_local)) return failure(TEXT_NAME_TAKEN);

  // Never replaces what is at the new name, whatever appeared there since the check.
  int result =
      ::renameat2(AT_FDCWD, old_local->c_str(), AT_FDCWD, new_local->c_str(), RENAME_NOREPLACE);
  if (result != 0 && errno == EEXIST && case_only) {
    // A file system that ignores letter case finds the item itself at the new name: then the
    // plain rename only changes the letters. Anything else there (another file, or a second
    // hard link of this one) keeps its place.
    struct stat new_stat {};
    const bool same_item =
        exists_no_follow(*new_local, &new_stat) && new_stat.st_dev == old_stat.st_dev &&
        new_stat.st_ino == old_stat.st_ino && (S_ISDIR(old_stat.st_mode) || old_stat.st_nlink == 1);
    if (!same_item) return failure(TEXT_NAME_TAKEN);
    result = ::rename(old_local->c_str(), new_local->c_str());
  }
  if (result != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY) return failure(TEXT_NAME_TAKEN);
    if (errno == EACCES || errno == EPERM) return failure(TEXT_NO_RENAME_RIGHT);
    return failure(TEXT_NOT_RENAMED);
  }
  return Json{{"yol", new_wire}};
}

Result<Json> delete_entry(std::string_view wire_path, const UserPlace& user) {
  if (!wire_parent(wire_path)) return failure(TEXT_DRIVE_NOT_DELETED);
  const std::optional<std::filesystem::path> local = to_local_path(wire_path);
  if (!local || !exists_no_follow(*local)) return failure(TEXT_ITEM_NOT_FOUND);
  // The trash names the item by its own path, without the trailing separators of the request.
  std::filesystem::path item = *local;
  if (!item.has_filename()) item = item.parent_path();
  if (!move_to_trash(item, user.data_home)) return failure(TEXT_NOT_DELETED);
  return Json::object();
}

}  // namespace

UserPlace user_place_of(const std::filesystem::path& home) {
  return UserPlace{
      .home = home, .data_home = home / ".local/share", .config_home = home / ".config"};
}

UserPlace own_user_place() {
  const std::optional<UserFolderBase> base = own_user_folder_base();
  if (!base) return UserPlace{};
  UserPlace place = user_place_of(base->home);
  place.config_home = base->config_home;
  if (auto data = env_path("XDG_DATA_HOME"); !data.empty()) place.data_home = data;
  return place;
}

std::vector<KnownFolder> resolve_known_folders(const UserPlace& user) {
  static constexpr std::pair<const char*, UserFolder> KNOWN[] = {
      {"Masaüstü", UserFolder::desktop},
      {"Belgeler", UserFolder::documents},
      {"İndirilenler", UserFolder::downloads},
      {"Resimler", UserFolder::pictures},
  };
  std::vector<KnownFolder> folders;
  if (user.home.empty()) return folders;
  const UserFolderBase base{.home = user.home, .config_home = user.config_home};
  for (const auto& [name, folder] : KNOWN) {
    std::filesystem::path path = user_folder(folder, base);
    if (utf8::is_valid(path.native())) folders.push_back({name, std::move(path)});
  }
  return folders;
}

Json list_drives(const std::vector<KnownFolder>& folders) {
  Json items = Json::array();
  for (const KnownFolder& folder : folders) {
    struct stat s {};
    if (::stat(folder.path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) continue;
    const std::optional<std::string> wire = to_wire_path(folder.path);
    if (!wire) continue;
    items.push_back(Json{{"ad", folder.name}, {"yol", *wire}, {"tur", "klasor"}});
  }
  struct stat root {};
  if (::stat("/", &root) == 0 && S_ISDIR(root.st_mode)) {
    items.push_back(Json{{"ad", "Dosya sistemi (/)"}, {"yol", "C:\\"}, {"tur", "surucu"}});
  }
  return Json{{"ogeler", std::move(items)}};
}

Result<Json> list_folder(std::string_view wire_path) {
  const std::optional<std::filesystem::path> local = to_local_path(wire_path);
  if (!local) return failure(TEXT_FOLDER_NOT_FOUND);
  const int fd = ::open(local->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return failure(TEXT_FOLDER_NOT_FOUND);
    if (errno == EACCES || errno == EPERM) return failure(TEXT_FOLDER_NO_ACCESS);
    return failure(TEXT_FOLDER_NOT_OPENED);
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return failure(TEXT_FOLDER_NOT_OPENED);
  }
  std::vector<ExplorerEntry> entries;
  bool cut = false;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    // Names that are not text, or that hold the wire's separator, cannot be addressed.
    if (!utf8::is_valid(name) || name.find('\\') != std::string_view::npos) continue;
    struct stat s {};
    if (::fstatat(::dirfd(dir), d->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (entries.size() == MAX_LISTING_ENTRIES) {
      cut = true;
      break;
    }
    // A link is shown as a file, as the listing does not follow it.
    const bool folder = S_ISDIR(s.st_mode);
    entries.push_back(ExplorerEntry{
        .name = std::string(name),
        .folder = folder,
        .size = folder ? 0 : static_cast<std::uint64_t>(s.st_size),
        .modified = seconds_since_epoch(s),
    });
  }
  ::closedir(dir);
  std::stable_sort(entries.begin(), entries.end(), explorer_entry_order);
  Json items = Json::array();
  for (const ExplorerEntry& e : entries) {
    items.push_back(
        Json{{"ad", e.name}, {"klasor", e.folder}, {"boyut", e.size}, {"degisim", e.modified}});
  }
  const std::optional<std::string> parent = wire_parent(wire_path);
  return Json{{"yol", std::string(wire_path)},
              {"ust", parent ? Json(*parent) : Json(nullptr)},
              {"ogeler", std::move(items)},
              {"kesildi", cut}};
}

Result<Json> change_entry(std::string_view type, std::string_view wire_path, std::string_view name,
                          const UserPlace& user) {
  if (type == "klasor_olustur") return make_folder(wire_path, name);
  if (type == "ad_degistir") return rename_entry(wire_path, name);
  return delete_entry(wire_path, user);
}

Json file_entry_list(const std::vector<std::string>& local_paths) {
  Json entries = Json::array();
  for (const std::string& text : local_paths) {
    const std::filesystem::path path(text);
    const std::optional<std::string> wire = to_wire_path(path);
    if (!wire) continue;
    struct stat s {};
    const bool known = ::stat(path.c_str(), &s) == 0;
    entries.push_back(Json{{"yol", *wire},
                           {"ad", wire_file_name(*wire).value_or("")},
                           {"boyut", known ? static_cast<std::uint64_t>(s.st_size) : 0},
                           {"klasor", known && S_ISDIR(s.st_mode)}});
  }
  return entries;
}

Result<UniqueFd> open_for_send(std::string_view wire_path) {
  const std::optional<std::filesystem::path> local = to_local_path(wire_path);
  if (!local) return failure(TEXT_FILE_NOT_OPENED);
  // O_NONBLOCK: a named pipe must not hold the open; it is refused below as not a plain file.
  UniqueFd file(::open(local->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ELOOP) return failure(TEXT_ONLY_FILES);
    if (errno == EACCES || errno == EPERM) return failure(TEXT_NO_READ_RIGHT);
    return failure(TEXT_FILE_NOT_OPENED);
  }
  struct stat s {};
  if (::fstat(file.get(), &s) != 0 || !S_ISREG(s.st_mode)) return failure(TEXT_ONLY_FILES);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

}  // namespace bz::gezgin
