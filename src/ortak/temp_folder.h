#pragma once
#include <filesystem>

namespace bz {

// The user's temporary folder: TMPDIR when absolute, else XDG_RUNTIME_DIR when absolute (the
// user's private run-time folder), else "/tmp".
std::filesystem::path temp_folder();

// Whether the folder is one that every user may create names in (world-writable, like /tmp):
// a name there can be planted by someone else first.
bool is_shared_folder(const std::filesystem::path& folder);

}  // namespace bz
