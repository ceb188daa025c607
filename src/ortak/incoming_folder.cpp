#include "ortak/incoming_folder.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

#include "ortak/as_console_user.h"
#include "ortak/temp_folder.h"
#include "ortak/user_folders.h"

namespace bz {
namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::filesystem::path temp_incoming_folder() {
  const auto temp = temp_folder();
  std::string name(INCOMING_FOLDER_NAME);
  if (is_shared_folder(temp)) name += "-" + std::to_string(::geteuid());
  return temp / name;
}

// The user's Downloads folder when one exists: the one user-dirs.dirs names, else home /
// "Downloads".
std::optional<std::filesystem::path> existing_downloads(const UserFolderBase& base) {
  auto named = user_folder(UserFolder::downloads, base);
  if (is_folder(named)) return named;
  auto plain = base.home / "Downloads";
  if (is_folder(plain)) return plain;
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> incoming_folder() {
  if (agent_mode()) {
    const auto user = console_user();
    if (!user || user->home.empty()) return fail(std::string(NO_CONSOLE_USER_TEXT));
    // The user's own files say where Downloads is: read them, and look at the folder, with the
    // user's rights, so nothing the user may not see steers the root agent.
    return as_user(*user, [&]() -> Result<std::filesystem::path> {
      const auto downloads = existing_downloads(user_folder_base_of(user->home));
      if (!downloads) return fail(std::string(NO_CONSOLE_USER_TEXT));
      return *downloads / INCOMING_FOLDER_NAME;
    });
  }
  const auto base = own_user_folder_base();
  if (!base) return temp_incoming_folder();
  if (const auto downloads = existing_downloads(*base)) return *downloads / INCOMING_FOLDER_NAME;
  return base->home / INCOMING_FOLDER_NAME;
}

std::filesystem::path incoming_folder_or_temp() {
  auto folder = incoming_folder();
  if (folder) return std::move(folder).value();
  return temp_incoming_folder();
}

}  // namespace bz
