#pragma once
// The job files of the print folder, reached only through a descriptor of the folder and never
// through a link: a job that was checked and then swapped for a link, or for another file, is
// refused when it is opened.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "ortak/clock.h"
#include "ortak/unique_fd.h"

namespace bz::yazici {

// What identifies one written job: the file itself, its size and its last change.
struct JobFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

// The print folder itself (not followed when it is a link); invalid when it cannot be opened.
UniqueFd open_print_folder(const std::string& folder);

// The entry `name` of the folder as it is (a link is not followed); nothing when it is missing.
std::optional<JobFile> read_job_entry(int folder, const std::string& name);

// The job when it is complete: a plain, non-empty file with one name whose size and change time
// stay the same over one second of `clock` and that can be opened. Nothing otherwise.
// Blocks for that second.
std::optional<JobFile> wait_print_file_complete(int folder, const std::string& name,
                                                const Clock& clock);

// Moves `from` to `to` within the folder; never replaces an existing `to`.
bool move_job(int folder, const std::string& from, const std::string& to);

// Opens `name` for reading when it is still exactly `expected` (the same file, a plain file with
// one name, not a link); invalid otherwise.
UniqueFd open_job(int folder, const std::string& name, const JobFile& expected);

// Deletes the entry itself (a link, never its target); failures are ignored.
void delete_job(int folder, const std::string& name);

// Whether `job` was last changed before `moment` (system time).
bool changed_before(const JobFile& job, const timespec& moment);

}  // namespace bz::yazici
