#include "ev/dosya/file_names.h"

#include <array>
#include <cctype>

#include "ortak/utf8.h"

namespace bz::dosya {
namespace {

// The character that starts at text[i] (valid UTF-8 assumed) and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return {c, n};
}

bool is_replaced(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

std::string_view strip_trailing_dots_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// At most max_bytes bytes of valid UTF-8 text, never splitting a character.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_reserved_device(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  std::string upper;
  for (const char c : stem) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
  for (const auto p : plain) {
    if (upper == p) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

std::string sanitize_file_name(std::string_view raw) {
  const std::string valid = utf8::sanitize(raw);
  std::string_view text = valid;
  if (const auto slash = text.find_last_of("/\\"); slash != std::string_view::npos) {
    text.remove_prefix(slash + 1);
  }
  std::string replaced;
  replaced.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, n] = decode_at(text, i);
    if (is_replaced(c)) {
      replaced.push_back('_');
    } else {
      replaced.append(text.substr(i, n));
    }
    i += n;
  }
  std::string_view name = strip_trailing_dots_blanks(utf8::trim_white_space(replaced));
  name = utf8::cut_chars(name, MAX_NAME_CHARS);
  std::string result(name);
  if (result.empty() || result.front() == '.' || is_reserved_device(result)) {
    result = "dosya_" + result;
  }
  // Cutting to the byte limit can leave dots or blanks at the end again.
  result = std::string(strip_trailing_dots_blanks(cut_bytes(result, MAX_NAME_BYTES)));
  // A finished file must never hold a name that a later file of the same folder takes for its
  // partial file: that file's start would delete or overwrite it ("a" after "a" + PART_SUFFIX).
  if (result.ends_with(PART_SUFFIX)) result[result.size() - PART_SUFFIX.size()] = '_';
  return result;
}

std::string numbered_name(std::string_view name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const std::size_t split = (dot == std::string_view::npos || dot == 0) ? name.size() : dot;
  std::string out(name.substr(0, split));
  out += " (" + std::to_string(n) + ")";
  out += name.substr(split);
  return out;
}

}  // namespace bz::dosya
