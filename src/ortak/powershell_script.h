#pragma once
// The encoded form in which scripts are handed to powershell.exe ("-EncodedCommand"): the
// script's UTF-16 code units in little-endian byte order, no byte-order mark, as Base64 with
// padding and no line breaks. Only a Windows backend starts PowerShell; the form is plain logic.

#include <string>
#include <string_view>
#include <vector>

namespace bz {

// The script is UTF-8; an invalid sequence becomes U+FFFD, a character beyond U+FFFF a
// surrogate pair.
std::string encode_powershell_script(std::string_view script);

// "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", encoded.
std::vector<std::string> powershell_arguments(std::string_view script);

// "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " and the
// encoded script.
std::string powershell_command_line(std::string_view script);

}  // namespace bz
