#include "ortak/user_folders.h"

#include <string>

#include "ortak/text_file_linux.h"

namespace bz {
namespace {

std::string_view key_of(UserFolder folder) {
  switch (folder) {
    case UserFolder::downloads: return "XDG_DOWNLOAD_DIR";
    case UserFolder::videos: return "XDG_VIDEOS_DIR";
    case UserFolder::desktop: return "XDG_DESKTOP_DIR";
    case UserFolder::documents: return "XDG_DOCUMENTS_DIR";
    case UserFolder::pictures: return "XDG_PICTURES_DIR";
  }
  return {};
}

std::string_view english_name(UserFolder folder) {
  switch (folder) {
    case UserFolder::downloads: return "Downloads";
    case UserFolder::videos: return "Videos";
    case UserFolder::desktop: return "Desktop";
    case UserFolder::documents: return "Documents";
    case UserFolder::pictures: return "Pictures";
  }
  return {};
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The value of one line "KEY=\"value\"", with the backslash escapes of the file's format.
std::optional<std::string> quoted_value(std::string_view rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\\' && i + 1 < rest.size()) {
      value.push_back(rest[++i]);
    } else if (c == '"') {
      for (std::size_t j = i + 1; j < rest.size(); ++j) {
        if (!is_blank(rest[j])) return std::nullopt;
      }
      return value;
    } else {
      value.push_back(c);
    }
  }
  return std::nullopt;  // no closing quote
}

std::optional<std::filesystem::path> resolve(std::string_view value,
                                             const std::filesystem::path& home) {
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path path;
  if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
    if (home.empty() || !home.is_absolute()) return std::nullopt;
    path = home / std::string(value.substr(value.size() == 5 ? 5 : 6));
  } else if (value.starts_with("/")) {
    path = std::string(value);
  } else {
    return std::nullopt;
  }
  path = path.lexically_normal();
  if (path.has_filename() == false && path != path.root_path()) path = path.parent_path();
  return path;
}

}  // namespace

std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, UserFolder folder,
                                                     const std::filesystem::path& home) {
  const std::string_view key = key_of(folder);
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    const auto value = quoted_value(line.substr(key.size() + 1));
    if (!value) continue;
    if (auto path = resolve(*value, home)) found = std::move(path);
  }
  return found;
}

std::filesystem::path user_folder(UserFolder folder, const UserFolderBase& base) {
  constexpr std::size_t MAX_FILE = 64 * 1024;
  if (const auto text = read_small_text_file(base.config_home / "user-dirs.dirs", MAX_FILE)) {
    if (auto path = parse_user_dirs(*text, folder, base.home)) return *path;
  }
  return base.home / std::string(english_name(folder));
}

UserFolderBase user_folder_base_of(const std::filesystem::path& home) {
  return {home, home / ".config"};
}

}  // namespace bz
