#include "main/shell_core/text_rules.h"

#include "ortak/utf8.h"

namespace bz::app {
namespace {

// Decodes the scalar value at the start of valid UTF-8 and returns its length in bytes.
std::size_t decode(std::string_view text, char32_t& value) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) {
    value = byte;
    return 1;
  }
  const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
  value = byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return length;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string strip_control_chars(std::string_view text, std::size_t n) {
  const std::string valid = utf8::sanitize(text);
  std::string result;
  std::size_t kept = 0;
  std::string_view rest = valid;
  while (!rest.empty() && kept < n) {
    char32_t c = 0;
    const std::size_t length = decode(rest, c);
    if (!is_control(c)) {
      result.append(rest.substr(0, length));
      ++kept;
    }
    rest.remove_prefix(length);
  }
  return result;
}

bool is_remote_view_label(std::string_view label) {
  return label.size() >= 5 && label.starts_with("uzak-");
}

std::string session_label(std::string_view label, const std::optional<std::string>& sekme) {
  std::string key(label);
  if (!sekme || sekme->size() < 2 || sekme->size() > 8 || (*sekme)[0] != 's') return key;
  for (std::size_t i = 1; i < sekme->size(); ++i)
    if ((*sekme)[i] < '0' || (*sekme)[i] > '9') return key;
  return key + "#" + *sekme;
}

bool tab_label_match(std::string_view closing_key, std::string_view label,
                     std::string_view entry_key) {
  if (closing_key != label) return entry_key == closing_key;
  if (entry_key == closing_key) return true;
  return entry_key.size() > label.size() && entry_key.starts_with(label) &&
         entry_key[label.size()] == '#';
}

}  // namespace bz::app
