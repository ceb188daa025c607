#pragma once
// Replacing a program's executable by a new one in its own folder, so that the switch is one
// atomic step and the old file stays at hand until the new program has started:
//   current   the executable ("BrisundalZuza")
//   fresh     the new executable before the switch ("BrisundalZuza.yeni")
//   previous  the old executable after the switch ("BrisundalZuza.eski"), removed by the new
//             program once it runs, or renamed back when the new one does not start.
// Blocking file work; the folder must be one only the program's owner can write.

#include <filesystem>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::guncelle {

struct ExecutableFiles {
  std::filesystem::path current, fresh, previous;
};

ExecutableFiles executable_files(const std::filesystem::path& executable);

// Whether this process may update the executable in place: the executable is a regular file, and
// it and its folder belong to this process's user and nobody else may write them. A program
// installed by the administrator for everybody is updated by the machine service instead.
Result<void> replaceable_by_this_user(const ExecutableFiles& files);

// Writes `bytes` as a new file `fresh` (mode 0755; a file or link of that name is removed first,
// and one that appears meanwhile makes it fail), then reads the file back, at most `limit` bytes.
// What is read back is what the signature check sees, so it is exactly what will run.
Result<std::string> write_fresh_and_read_back(const std::filesystem::path& fresh,
                                              std::string_view bytes, std::size_t limit);

// The switch: the old executable is kept as `previous` (a second name for the same file), then
// `fresh` replaces `current` in one rename. Failures: "eski program kenara alınamadı: …" (nothing
// changed, `fresh` stays) and "yeni program yerine konamadı: …" (`previous` and `fresh` removed,
// `current` untouched).
Result<void> swap_in(const ExecutableFiles& files);

// Puts `previous` back as `current` in one rename (the new executable goes).
Result<void> roll_back(const ExecutableFiles& files);

// Removes `previous`; a new program calls it once it runs. A missing file is no error.
void remove_previous_executable(const ExecutableFiles& files);

}  // namespace bz::guncelle
