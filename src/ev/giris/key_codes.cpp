#include "ev/giris/key_codes.h"

#include <array>

namespace bz::giris {
namespace {

struct NamedKey {
  std::string_view code;
  ScanCode scan;
};

constexpr std::array<NamedKey, 37> NAMED_KEYS{{
    {"Escape", {0x01, false}},       {"Minus", {0x0C, false}},
    {"Equal", {0x0D, false}},        {"Backspace", {0x0E, false}},
    {"Tab", {0x0F, false}},          {"BracketLeft", {0x1A, false}},
    {"BracketRight", {0x1B, false}}, {"Enter", {0x1C, false}},
    {"ControlLeft", {0x1D, false}},  {"ControlRight", {0x1D, true}},
    {"Semicolon", {0x27, false}},    {"Quote", {0x28, false}},
    {"Backquote", {0x29, false}},    {"ShiftLeft", {0x2A, false}},
    {"Backslash", {0x2B, false}},    {"Comma", {0x33, false}},
    {"Period", {0x34, false}},       {"Slash", {0x35, false}},
    {"ShiftRight", {0x36, false}},   {"Space", {0x39, false}},
    {"CapsLock", {0x3A, false}},     {"Home", {0x47, true}},
    {"ArrowUp", {0x48, true}},       {"PageUp", {0x49, true}},
    {"ArrowLeft", {0x4B, true}},     {"ArrowRight", {0x4D, true}},
    {"End", {0x4F, true}},           {"ArrowDown", {0x50, true}},
    {"PageDown", {0x51, true}},      {"Insert", {0x52, true}},
    {"Delete", {0x53, true}},        {"IntlBackslash", {0x56, false}},
    {"MetaLeft", {0x5B, true}},      {"MetaRight", {0x5C, true}},
    {"ContextMenu", {0x5D, true}},   {"AltLeft", {0x38, false}},
    {"AltRight", {0x38, true}},
}};

// The three letter rows of a PC keyboard; each row's scan codes are consecutive.
struct LetterRow {
  std::string_view letters;
  std::uint8_t first;
};
constexpr std::array<LetterRow, 3> LETTER_ROWS{{
    {"QWERTYUIOP", 0x10},
    {"ASDFGHJKL", 0x1E},
    {"ZXCVBNM", 0x2C},
}};

std::optional<ScanCode> letter_key(char c) {
  for (const LetterRow& row : LETTER_ROWS) {
    const std::size_t at = row.letters.find(c);
    if (at != std::string_view::npos) {
      return ScanCode{static_cast<std::uint8_t>(row.first + at), false};
    }
  }
  return std::nullopt;
}

std::optional<ScanCode> digit_key(char c) {
  if (c == '0') return ScanCode{0x0B, false};
  if (c >= '1' && c <= '9') return ScanCode{static_cast<std::uint8_t>(0x02 + (c - '1')), false};
  return std::nullopt;
}

// "1" to "12" exactly: digits only and no leading zero, so "F01", "F+1" and "F1 " are no keys.
std::optional<ScanCode> function_key(std::string_view number) {
  if (number.empty() || number.size() > 2 || number.front() == '0') return std::nullopt;
  unsigned n = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n >= 1 && n <= 10) return ScanCode{static_cast<std::uint8_t>(0x3B + (n - 1)), false};
  if (n == 11) return ScanCode{0x57, false};
  if (n == 12) return ScanCode{0x58, false};
  return std::nullopt;
}

// Linux input event codes of the E0-prefixed scan codes we produce (linux/input-event-codes.h).
struct ExtendedKey {
  std::uint8_t scan;
  std::uint8_t linux_code;
};
constexpr std::array<ExtendedKey, 15> EXTENDED_KEYS{{
    {0x1D, 97},   // KEY_RIGHTCTRL
    {0x38, 100},  // KEY_RIGHTALT
    {0x47, 102},  // KEY_HOME
    {0x48, 103},  // KEY_UP
    {0x49, 104},  // KEY_PAGEUP
    {0x4B, 105},  // KEY_LEFT
    {0x4D, 106},  // KEY_RIGHT
    {0x4F, 107},  // KEY_END
    {0x50, 108},  // KEY_DOWN
    {0x51, 109},  // KEY_PAGEDOWN
    {0x52, 110},  // KEY_INSERT
    {0x53, 111},  // KEY_DELETE
    {0x5B, 125},  // KEY_LEFTMETA
    {0x5C, 126},  // KEY_RIGHTMETA
    {0x5D, 127},  // KEY_COMPOSE
}};

// Set-1 codes without prefix up to F12 equal the Linux codes (KEY_ESC 1 … KEY_F12 88), the way
// the kernel's own AT keyboard driver translates them.
constexpr std::uint8_t LAST_PLAIN_SCAN = 0x58;
constexpr std::uint8_t EVDEV_TO_X_KEYCODE = 8;

}  // namespace

std::optional<ScanCode> scan_code_for(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key")) return letter_key(code[3]);
  if (code.size() == 6 && code.starts_with("Digit")) return digit_key(code[5]);
  if (code.starts_with("F")) {
    if (auto key = function_key(code.substr(1))) return key;
  }
  for (const NamedKey& key : NAMED_KEYS) {
    if (key.code == code) return key.scan;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> x_keycode_for(ScanCode scan) {
  if (!scan.extended) {
    if (scan.code == 0 || scan.code > LAST_PLAIN_SCAN) return std::nullopt;
    return static_cast<std::uint8_t>(scan.code + EVDEV_TO_X_KEYCODE);
  }
  for (const ExtendedKey& key : EXTENDED_KEYS) {
    if (key.scan == scan.code)
      return static_cast<std::uint8_t>(key.linux_code + EVDEV_TO_X_KEYCODE);
  }
  return std::nullopt;
}

}  // namespace bz::giris
