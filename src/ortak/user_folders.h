#pragma once
// A user's own folders (Downloads, Videos, ...), as the freedesktop user-dirs file names them:
// "$XDG_CONFIG_HOME/user-dirs.dirs" (for another user "~/.config/user-dirs.dirs"), with lines
// such as XDG_DOWNLOAD_DIR="$HOME/Downloads". A folder the file does not name is the home
// folder joined with its English name.

#include <filesystem>
#include <optional>
#include <string_view>

namespace bz {

enum class UserFolder { downloads, videos, desktop, documents, pictures };

// Whose folders: the home folder and the folder that holds user-dirs.dirs.
struct UserFolderBase {
  std::filesystem::path home;
  std::filesystem::path config_home;
};

// The folder that the text of a user-dirs.dirs file names, or nothing when it names none
// usable. The last assignment wins, as when a shell sources the file. A value must be quoted
// and either start with "$HOME" (followed by "/" or the end) or be absolute; the path comes
// back lexically normalised (no "." or ".." left in it).
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, UserFolder folder,
                                                     const std::filesystem::path& home);

// The user's folder: what user-dirs.dirs names, else home / "Downloads" (or "Videos",
// "Desktop", "Documents", "Pictures"). The folder may not exist. Reading the file never follows
// a symbolic link or blocks on a FIFO planted in its place, and reads at most 64 KiB.
std::filesystem::path user_folder(UserFolder folder, const UserFolderBase& base);

// The base of the user this process runs as: HOME (else the account's home folder) and
// XDG_CONFIG_HOME when absolute (else home / ".config"). Nothing when no home is known.
std::optional<UserFolderBase> own_user_folder_base();

// The base of another account, from its home folder: user-dirs.dirs under home / ".config".
UserFolderBase user_folder_base_of(const std::filesystem::path& home);

}  // namespace bz
