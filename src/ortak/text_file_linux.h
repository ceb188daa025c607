#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace bz {

// The content of a small regular file, or nothing when the path is a symbolic link, not a
// regular file (a FIFO planted there never blocks the reader), unreadable, or longer than
// max_bytes.
std::optional<std::string> read_small_text_file(const std::filesystem::path& path,
                                                std::size_t max_bytes);

}  // namespace bz
