#pragma once
// File and process work of the installation and removal modes, done as root in the machine's
// folders. Blocking.

#include <sys/types.h>

#include <filesystem>

#include "ortak/result.h"

namespace bz::vurire {

// Puts a copy of `source` at `target`: written to a new file of its own name in the target's
// folder, made 0755 (readable and runnable by all, writable by its owner only) while nobody else
// can reach it, then renamed over the target. The old target stays whole when anything fails.
// The failure text is the system's.
Result<void> install_executable(const std::filesystem::path& source,
                                const std::filesystem::path& target);

// Deletes `path` with everything below it. Links are deleted themselves, never followed: a link
// planted anywhere in the tree (or at `path` itself) leaves its target untouched. Errors are
// ignored; what can be deleted is.
void remove_tree(const std::filesystem::path& path);

// Ends at once every process of root that runs the executable at `executable` (also one whose
// file has been replaced since it started), except the process `except`.
void end_running_copies(const std::filesystem::path& executable, pid_t except);

}  // namespace bz::vurire
