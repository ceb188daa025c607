#pragma once
// Moving an item to the user's trash in the freedesktop trash layout: the item goes into
// "<data home>/Trash/files" under a free name, with its original path and the time in
// "<data home>/Trash/info/<name>.trashinfo". Run as the user whose trash it is.
//
// Nothing is ever deleted for good: an item that cannot be moved there (another file system, no
// right) stays where it is and the move fails.

#include <filesystem>

#include "ortak/result.h"

namespace bz::gezgin {

// Moves `item` (an absolute path; a link in its last component is moved as the link) into the
// trash of `data_home`. The failure text is the system's description of the fault.
Result<void> move_to_trash(const std::filesystem::path& item,
                           const std::filesystem::path& data_home);

// The "Path=" value of a .trashinfo file: the absolute path with every byte outside the
// unreserved characters and "/" written as %XX.
std::string trash_info_path(const std::filesystem::path& item);

}  // namespace bz::gezgin
