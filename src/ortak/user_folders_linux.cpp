#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "ortak/user_folders.h"

namespace bz {
namespace {

std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return value;
}

std::filesystem::path account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::optional<UserFolderBase> own_user_folder_base() {
  std::filesystem::path home = absolute_env("HOME");
  if (home.empty()) home = account_home();
  if (home.empty()) return std::nullopt;
  std::filesystem::path config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home / ".config";
  return UserFolderBase{home, config};
}

}  // namespace bz
