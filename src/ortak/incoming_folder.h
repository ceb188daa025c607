#pragma once
// Where files that arrive for the user go: the user's Downloads folder joined with
// "Brisundal Duzu". The folder is not created here.

#include <filesystem>

#include "ortak/result.h"

namespace bz {

inline constexpr std::string_view INCOMING_FOLDER_NAME = "Brisundal Duzu";

// The Downloads folder is the folder that user-dirs.dirs names when it exists, else home /
// "Downloads" when that exists.
// In the agent: the console user's Downloads folder (looked up as that user) joined with
// "Brisundal Duzu"; nobody signed in, or no existing Downloads folder, is a failure
// (NO_CONSOLE_USER_TEXT) - the agent never falls back to a folder of its own.
// Otherwise: the Downloads folder, else the home folder, else the temporary folder
// (temp_folder.h), joined with "Brisundal Duzu"; this never fails.
Result<std::filesystem::path> incoming_folder();

// incoming_folder, or on failure the temporary folder joined with "Brisundal Duzu". In a
// temporary folder that every user may write to (such as /tmp) the name gets "-" and the user
// id, so two users never share one folder; whoever creates it there must check that it is its
// own before use.
std::filesystem::path incoming_folder_or_temp();

}  // namespace bz
