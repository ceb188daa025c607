#include "ev/pano/clipboard_formats.h"

#include "ortak/utf8.h"

namespace bz::pano {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path.native()) {
    if (unreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 15];
    }
  }
  return uri;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file: URI on this computer, or nothing.
std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view SCHEME = "file://";
  if (uri.size() < SCHEME.size()) return std::nullopt;
  for (std::size_t i = 0; i < SCHEME.size(); ++i) {
    const char c = uri[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != SCHEME[i])
      return std::nullopt;
  }
  uri.remove_prefix(SCHEME.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      const int hi = hex_value(uri[i + 1]);
      const int lo = hex_value(uri[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    path += uri[i];
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::filesystem::path> paths_of_lines(std::span<const std::string_view> lines) {
  std::vector<std::filesystem::path> paths;
  for (const std::string_view line : lines) {
    if (paths.size() == MAX_FILES) break;
    if (line.empty() || line.front() == '#') continue;
    const auto path = local_path(line);
    if (!path || path->empty() || utf8::count_chars(*path) > MAX_PATH_CHARS) continue;
    paths.emplace_back(*path);
  }
  return paths;
}

}  // namespace

std::string clipboard_text(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  const std::string clean = utf8::sanitize(raw);
  return std::string(utf8::cut_chars(clean, MAX_TEXT_CHARS));
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view utf8_text) {
  const std::string clean = utf8::sanitize(utf8_text);
  std::string out;
  for (std::size_t i = 0; i < clean.size();) {
    const unsigned char c = clean[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0) {
      const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(clean[i + 1]) & 0x3Fu);
      out += code <= 0xFF ? static_cast<char>(code) : '?';
      i += 2;
    } else {
      out += '?';
      i += (c & 0xF0) == 0xE0 ? 3 : 4;
    }
  }
  return out;
}

std::string uri_list(std::span<const std::filesystem::path> paths) {
  std::string list;
  for (const auto& path : paths) list += file_uri(path) + "\r\n";
  return list;
}

std::vector<std::filesystem::path> paths_of_uri_list(std::string_view list) {
  const auto lines = lines_of(list);
  return paths_of_lines(lines);
}

std::string copied_files_list(std::span<const std::filesystem::path> paths) {
  std::string list = "copy";
  for (const auto& path : paths) list += "\n" + file_uri(path);
  return list;
}

std::vector<std::filesystem::path> paths_of_copied_files(std::string_view list) {
  auto lines = lines_of(list);
  std::span<const std::string_view> rest(lines);
  if (!rest.empty() && (rest.front() == "copy" || rest.front() == "cut")) rest = rest.subspan(1);
  return paths_of_lines(rest);
}

}  // namespace bz::pano

namespace bz::pano {

bool clipboard_file_name_ok(std::string_view name) {
  return !name.empty() && name.size() <= 200 && name.find_first_of("/\\:") == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace bz::pano
