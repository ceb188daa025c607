#include "ortak/utf8.h"

#include <cstdint>

namespace bz::utf8 {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Decodes one scalar value at text[pos]. Returns its length in bytes, or 0 when the bytes there
// do not start a valid sequence. invalid_len is the length of the maximal invalid subpart.
std::size_t decode(std::string_view text, std::size_t pos, char32_t& out,
                   std::size_t& invalid_len) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const std::uint8_t c = b(0);
  invalid_len = 1;
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= left) return 0;
    const std::uint8_t d = b(i);
    const std::uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (d < min || d > max) return 0;
    cp = (cp << 6) | (d & 0x3F);
    invalid_len = i + 1;
  }
  out = cp;
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = decode(text, pos, cp, bad);
    if (n == 0) {
      out += REPLACEMENT;
      pos += bad;
    } else {
      out.append(text.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

bool is_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = decode(text, pos, cp, bad);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = decode(text, pos, cp, bad);
    pos += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

std::string_view cut_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < max_chars && pos < text.size(); ++i) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = decode(text, pos, cp, bad);
    pos += n == 0 ? 1 : n;
  }
  return text.substr(0, pos);
}

std::string strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = decode(text, pos, cp, bad);
    const std::size_t step = n == 0 ? 1 : n;
    const bool control = n != 0 && cp != U'\t' && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F));
    if (!control) out.append(text.substr(pos, step));
    pos += step;
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = decode(text, begin, cp, bad);
    if (n == 0 || !is_white_space(cp)) break;
    begin += n;
  }
  // Scan forward and remember where the last non-white character ends.
  std::size_t end = begin, pos = begin;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = decode(text, pos, cp, bad);
    const std::size_t step = n == 0 ? 1 : n;
    pos += step;
    if (n == 0 || !is_white_space(cp)) end = pos;
  }
  return text.substr(begin, end - begin);
}

}  // namespace bz::utf8
