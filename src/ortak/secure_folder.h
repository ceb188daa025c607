#pragma once
// Hardening of the program's machine-wide folders (the program folder, the machine's device
// record, the agent's status folder, the print folder). These folders are written by root and
// read by the service, the agent and, for the status folder, the computer's users; a link or a
// loose right planted in them would let another local user redirect or read what root writes.

#include <filesystem>
#include <string>

#include "ortak/result.h"

namespace bz {

// True when the path itself, not following it, is a symbolic link; false when it is anything
// else or cannot be examined.
bool is_link_entry(const std::filesystem::path& path);

// Makes `folder` a real folder that only root may change, in this order (the first failure ends
// it with the text shown):
//  0. its parent is created when missing and may not be writable by other users ("üst klasör
//     başkalarınca yazılabilir"), since whoever may rename entries there could swap the folder
//     after it was secured;
//  1. a symbolic link in its place is removed, never followed ("bağlantı noktası kaldırılamadı: "
//     and the system's text);
//  2. the folder is created with its missing parents (the system's text);
//  3. it must now be a real folder ("klasör bağlantı noktası");
//  4. links among its direct entries, and files with more than one name (a hard link planted to
//     a file elsewhere), are removed; such removals do not fail the call;
//  5. root becomes the owner of the folder and everything below it ("klasör sahibi
//     ayarlanamadı");
//  6. the folder's own rights: rwx for root only, plus r-x for everyone when `users_read`;
//     extended access lists are dropped ("klasör izinleri ayarlanamadı");
//  7. everything below gets the same rights (files keep their owner-execute bit, and lose
//     write for anyone but root) ("klasör içeriğinin izinleri ayarlanamadı").
// Entries below are reached only through descriptors opened without following links, so a
// link deeper down is changed itself (its owner), never what it points to.
// Blocking; keeps no state. Needs root.
Result<void> secure_folder(const std::filesystem::path& folder, bool users_read);

}  // namespace bz
