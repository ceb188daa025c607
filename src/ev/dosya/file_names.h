#pragma once
// Names of received files: what a peer sends as a file name becomes one plain name that is safe to
// create in a folder, and a name that is taken gets a number.

#include <cstddef>
#include <string>
#include <string_view>

namespace bz::dosya {

// Suffix of the partial file beside the final name while a file is being received.
inline constexpr std::string_view PART_SUFFIX = ".brisundal-indiriliyor";
// Characters a cleaned name keeps at most.
inline constexpr std::size_t MAX_NAME_CHARS = 150;
// Bytes a cleaned name keeps at most, so that the longest numbered name (" (9999)") with the
// partial file's suffix still fits the file system's 255-byte name limit.
inline constexpr std::size_t MAX_NAME_BYTES = 255 - PART_SUFFIX.size() - 7;
// The highest number tried for a free name.
inline constexpr unsigned MAX_NAME_NUMBER = 9999;

// `sanitize_file_name`: the last path component of `text`, with control characters and
// <>:"/\|?* replaced by '_', white space trimmed at both ends, trailing dots and blanks removed,
// at most MAX_NAME_CHARS characters and MAX_NAME_BYTES bytes (cut at a character boundary), and
// "dosya_" in front of an empty name, a name that starts with '.' and a reserved device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9 before the first '.'). Invalid UTF-8 becomes U+FFFD.
// A name that ends in PART_SUFFIX gets '_' for that suffix's dot.
// The result never contains '/' or NUL and is never "." or "..".
std::string sanitize_file_name(std::string_view text);

// The n-th candidate for `name` (n >= 2): "stem (n)ext", where ext is the name from its last '.'
// on (a '.' at the start does not count).
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace bz::dosya
