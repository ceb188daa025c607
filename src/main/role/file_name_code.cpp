#include "main/role/file_name_code.h"

namespace bz::app {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

std::optional<std::string_view> key_run_after(std::string_view name, std::string_view marker) {
  const auto at = name.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = name.substr(at + marker.size());
  std::size_t length = 0;
  while (length < rest.size() && is_key_char(rest[length])) ++length;
  return rest.substr(0, length);
}

}  // namespace bz::app
