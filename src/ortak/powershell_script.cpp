#include "ortak/powershell_script.h"

#include <cstdint>

#include "ortak/base64.h"
#include "ortak/utf8.h"

namespace bz {
namespace {

void put_unit(std::string& out, std::uint16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

// UTF-16LE bytes of valid UTF-8.
std::string utf16le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (cp < 0x10000) {
      put_unit(out, static_cast<std::uint16_t>(cp));
    } else {
      cp -= 0x10000;
      put_unit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      put_unit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

}  // namespace

std::string encode_powershell_script(std::string_view script) {
  return base64_encode(utf16le(utf8::sanitize(script)));
}

std::vector<std::string> powershell_arguments(std::string_view script) {
  return {"-NoProfile",  "-NonInteractive", "-ExecutionPolicy",
          "Bypass",      "-EncodedCommand", encode_powershell_script(script)};
}

std::string powershell_command_line(std::string_view script) {
  std::string line = "powershell.exe";
  for (const auto& argument : powershell_arguments(script)) line += " " + argument;
  return line;
}

}  // namespace bz
