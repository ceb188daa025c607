#include "ev/gezgin/wire_path.h"

#include <cstdint>
#include <vector>

#include "ortak/utf8.h"

namespace bz::gezgin {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The parts of the path after "X:\", split at "\" (empty parts kept).
std::vector<std::string_view> parts_after_root(std::string_view path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path.substr(3);
  for (;;) {
    const std::size_t sep = rest.find('\\');
    parts.push_back(rest.substr(0, sep));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return parts;
}

// Decodes one UTF-8 sequence at `i` (the text is valid UTF-8); advances `i`.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
  char32_t value = b0 & (0x3F >> extra);
  ++i;
  for (; extra > 0 && i < text.size(); --extra, ++i) {
    value = (value << 6) | (static_cast<std::uint8_t>(text[i]) & 0x3F);
  }
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_reserved_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::optional<std::string> validate_drive_path(std::string_view text) {
  if (text.size() < MIN_PATH_BYTES || text.size() > MAX_PATH_BYTES) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!is_ascii_letter(text[0]) || text[1] != ':' || (text[2] != '\\' && text[2] != '/')) {
    return std::nullopt;
  }
  std::string path(text);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  for (std::string_view part : parts_after_root(path)) {
    if (part == "." || part == "..") return std::nullopt;
  }
  if (after_drive_prefix(path).find(':') != std::string_view::npos) return std::nullopt;
  return path;
}

std::string_view after_drive_prefix(std::string_view path) {
  return path.size() < 2 ? std::string_view() : path.substr(2);
}

Result<std::string> validate_new_name(std::string_view name) {
  const Error refused = fail(std::string(INVALID_NAME_TEXT));
  if (!utf8::is_valid(name)) return refused;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t next = i;
    if (!is_white_space(next_scalar(name, next))) break;
    i = next;
  }
  const std::string_view kept = name.substr(i);
  if (kept.empty() || utf8::count_chars(kept) > MAX_NAME_CHARS || kept == "." || kept == "..") {
    return refused;
  }
  if (kept.back() == ' ' || kept.back() == '.') return refused;
  for (char c : kept) {
    if (static_cast<unsigned char>(c) < 0x20) return refused;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return refused;
  }
  if (is_reserved_device_name(kept)) return refused;
  return std::string(kept);
}

std::optional<std::filesystem::path> to_local_path(std::string_view wire_path) {
  if (wire_path.size() < 3 || (wire_path[0] != 'C' && wire_path[0] != 'c')) return std::nullopt;
  std::string local = "/";
  for (std::string_view part : parts_after_root(wire_path)) {
    if (part.empty()) continue;
    if (local.back() != '/') local += '/';
    local += part;
  }
  return std::filesystem::path(local);
}

std::optional<std::string> to_wire_path(const std::filesystem::path& local) {
  const std::string& text = local.native();
  if (text.empty() || text.front() != '/' || !utf8::is_valid(text)) return std::nullopt;
  if (text.find('\\') != std::string::npos) return std::nullopt;
  std::string wire = "C:\\";
  std::size_t i = 1;
  while (i < text.size()) {
    const std::size_t sep = text.find('/', i);
    const std::string_view part = std::string_view(text).substr(i, sep - i);
    if (!part.empty()) {
      if (wire.back() != '\\') wire += '\\';
      wire += part;
    }
    if (sep == std::string::npos) break;
    i = sep + 1;
  }
  return wire;
}

std::optional<std::string> wire_parent(std::string_view wire_path) {
  std::string_view p = wire_path;
  while (p.size() > 3 && p.back() == '\\') p.remove_suffix(1);
  if (p.size() <= 3) return std::nullopt;
  p = p.substr(0, p.rfind('\\'));
  while (p.size() > 3 && p.back() == '\\') p.remove_suffix(1);
  if (p.size() < 3) return std::string(p.substr(0, 2)) + "\\";
  return std::string(p);
}

std::optional<std::string> wire_file_name(std::string_view wire_path) {
  std::string_view p = wire_path;
  while (p.size() > 3 && p.back() == '\\') p.remove_suffix(1);
  if (p.size() <= 3) return std::nullopt;
  return std::string(p.substr(p.rfind('\\') + 1));
}

std::string wire_join(std::string_view path, std::string_view name) {
  std::string joined(path);
  if (joined.empty() || joined.back() != '\\') joined += '\\';
  joined += name;
  return joined;
}

}  // namespace bz::gezgin
