#pragma once
// The file-system work behind the technician's explorer requests: the roots (the user's main
// folders and the drives), one folder's listing, new folders, renames, moving to the trash, the
// description of the clipboard's files and opening a file for download.
//
// Every operation blocks and runs on the blocking pool; in agent mode the caller runs it as the
// console user, so access rights are that user's. Paths come and go in wire form (wire_path.h).
// Failures are the Turkish texts the technician sees; successes the result objects of the
// replies (the caller adds "t" and "id").

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/json.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz::gezgin {

inline constexpr std::size_t MAX_LISTING_ENTRIES = 5000;

// Where the user's own folders are: the home folder and the XDG data and configuration folders
// (the trash lives in the data folder, the names of the user's folders in the configuration).
struct UserPlace {
  std::filesystem::path home;
  std::filesystem::path data_home;    // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config
};

// The places of the user this process runs as, from its environment.
UserPlace own_user_place();
// The places of a user with this home folder (the defaults of the XDG rules).
UserPlace user_place_of(const std::filesystem::path& home);

struct KnownFolder {
  std::string name;  // "Masaüstü", "Belgeler", "İndirilenler", "Resimler"
  std::filesystem::path path;
};

// The user's desktop, documents, downloads and pictures folders in that order, as the user-dirs
// file names them (user_folders.h). Folders whose name is not valid text are left out; they need
// not exist.
std::vector<KnownFolder> resolve_known_folders(const UserPlace& user);

// {"ogeler": [...]}: each known folder that is an existing directory (links followed), then the
// drive "C:\" when the root can be read.
Json list_drives(const std::vector<KnownFolder>& folders);

// {"yol", "ust", "ogeler", "kesildi"} of one folder, or its failure text.
Result<Json> list_folder(std::string_view wire_path);

// "klasor_olustur" (path = the folder to create in), "ad_degistir" (path = the item) or "sil"
// (the item goes to the user's trash): {"yol": new path}, {} for "sil", or the failure text.
Result<Json> change_entry(std::string_view type, std::string_view wire_path, std::string_view name,
                          const UserPlace& user);

// One clipboard entry {"yol", "ad", "boyut", "klasor"} per local path, in order; a path that
// cannot be written on the wire is left out. Never fails.
Json file_entry_list(const std::vector<std::string>& local_paths);

// The plain file at the path, open for reading; never follows a link in its last component.
Result<UniqueFd> open_for_send(std::string_view wire_path);

// Failure texts.
inline constexpr std::string_view TEXT_FOLDER_NOT_FOUND = "Klasör bulunamadı.";
inline constexpr std::string_view TEXT_FOLDER_NO_ACCESS = "Bu klasöre erişim izni yok.";
inline constexpr std::string_view TEXT_FOLDER_NOT_OPENED = "Klasör açılamadı.";
inline constexpr std::string_view TEXT_NAME_TAKEN = "Bu adda bir dosya ya da klasör zaten var.";
inline constexpr std::string_view TEXT_NO_WRITE_RIGHT = "Bu klasöre yazma izni yok.";
inline constexpr std::string_view TEXT_FOLDER_NOT_CREATED = "Klasör oluşturulamadı.";
inline constexpr std::string_view TEXT_DRIVE_NOT_RENAMED = "Sürücünün adı değiştirilemez.";
inline constexpr std::string_view TEXT_ITEM_NOT_FOUND = "Dosya bulunamadı.";
inline constexpr std::string_view TEXT_NO_RENAME_RIGHT =
    "Ad değiştirme izni yok (dosya açık olabilir).";
inline constexpr std::string_view TEXT_NOT_RENAMED = "Ad değiştirilemedi (dosya açık olabilir).";
inline constexpr std::string_view TEXT_DRIVE_NOT_DELETED = "Sürücü silinemez.";
inline constexpr std::string_view TEXT_NOT_DELETED =
    "Silinemedi (dosya açık olabilir ya da izin yok).";
inline constexpr std::string_view TEXT_NO_READ_RIGHT = "Bu dosyayı okuma izni yok.";
inline constexpr std::string_view TEXT_FILE_NOT_OPENED =
    "Dosya açılamadı (başka bir program kullanıyor olabilir).";
inline constexpr std::string_view TEXT_ONLY_FILES = "Yalnız dosya indirilebilir.";

}  // namespace bz::gezgin
