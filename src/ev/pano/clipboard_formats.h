#pragma once
// What goes onto the clipboard and comes off it, as bytes: the text limits and the file-list
// encodings (text/uri-list, and the file managers' "copy" list). Pure functions, no display.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bz::pano {

// A clipboard text is kept to its first 60,000 characters, both ways.
inline constexpr std::size_t MAX_TEXT_CHARS = 60000;
// Bytes read of a clipboard text: 60,000 characters of four bytes at most.
inline constexpr std::size_t MAX_TEXT_BYTES = MAX_TEXT_CHARS * 4;
// A file list is read up to its first 100 entries; an entry of more than 32,000 characters (or
// none) is left out.
inline constexpr std::size_t MAX_FILES = 100;
inline constexpr std::size_t MAX_PATH_CHARS = 32000;
// Bytes read of a file list: 100 entries, each at most 32,000 characters percent-encoded.
inline constexpr std::size_t MAX_FILE_LIST_BYTES = MAX_FILES * (MAX_PATH_CHARS * 12 + 16);

// The text as it reaches the clipboard or leaves it: up to the first NUL, invalid UTF-8 replaced
// by U+FFFD, the first MAX_TEXT_CHARS characters.
std::string clipboard_text(std::string_view raw);

// ISO 8859-1 bytes (the X "STRING" type) as UTF-8, and back: characters above U+00FF become '?'.
std::string latin1_to_utf8(std::string_view latin1);
std::string utf8_to_latin1(std::string_view utf8);

// A text/uri-list of file: URIs, CRLF after each line.
std::string uri_list(std::span<const std::filesystem::path> paths);
// The local paths of a text/uri-list (comment lines and other URIs skipped; file: URIs with an
// empty host or "localhost" only), in order, cut to MAX_FILES entries and without entries that
// are empty or longer than MAX_PATH_CHARS characters.
std::vector<std::filesystem::path> paths_of_uri_list(std::string_view list);

// The file managers' list: "copy", then one URI per line.
std::string copied_files_list(std::span<const std::filesystem::path> paths);
// Its paths; a first line "copy" or "cut" is skipped.
std::vector<std::filesystem::path> paths_of_copied_files(std::string_view list);

}  // namespace bz::pano

namespace bz::pano {

// A file name the technician asks to put on the clipboard from the incoming folder: 1 to 200
// bytes, none of '/', '\' and ':', and no ".." anywhere.
bool clipboard_file_name_ok(std::string_view name);

}  // namespace bz::pano
