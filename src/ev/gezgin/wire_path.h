#pragma once
// Paths as the technician's explorer writes them ("C:\Users\x", "\" as separator) and the checks
// that guard every request: `validate_drive_path` for paths and `validate_new_name` for the names
// of new or renamed items.
//
// This computer has one drive on the wire: "C:" stands for the root of the file system, so
// "C:\home\ayse" is /home/ayse. `to_local_path` and `to_wire_path` are the only places that
// translate between the two forms.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::gezgin {

inline constexpr std::size_t MIN_PATH_BYTES = 3;
inline constexpr std::size_t MAX_PATH_BYTES = 2000;
inline constexpr std::size_t MAX_NAME_CHARS = 200;

// One text for every reason a new name is refused (62 bytes).
inline constexpr std::string_view INVALID_NAME_TEXT =
    "Geçersiz ad. Şu karakterler kullanılamaz: \\ / : * ? \" < > |";

// The normalised path ("/" turned into "\"), or nothing when the text is not an absolute path on
// a drive, is too short or too long, holds a NUL, a "." or ".." component, or a ":" after the
// drive. The path need not exist.
std::optional<std::string> validate_drive_path(std::string_view text);

// The text after the drive letter and its colon (the first two bytes).
std::string_view after_drive_prefix(std::string_view path);

// The name without its leading white space, or INVALID_NAME_TEXT.
Result<std::string> validate_new_name(std::string_view name);

// The local path of a normalised wire path; nothing for a drive other than C:.
std::optional<std::filesystem::path> to_local_path(std::string_view wire_path);

// The wire path of an absolute local path; nothing when a component holds a "\" (it could not be
// addressed on the wire) or is not valid UTF-8.
std::optional<std::string> to_wire_path(const std::filesystem::path& local);

// The parent of a normalised wire path, nothing for a drive root ("C:\" is the parent of
// "C:\Windows\" and of "C:\Windows").
std::optional<std::string> wire_parent(std::string_view wire_path);

// The last component, ignoring trailing separators; nothing for a drive root.
std::optional<std::string> wire_file_name(std::string_view wire_path);

// `path` and `name` joined with one "\".
std::string wire_join(std::string_view path, std::string_view name);

}  // namespace bz::gezgin
