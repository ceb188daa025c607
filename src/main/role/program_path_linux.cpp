#include <unistd.h>

#include <vector>

#include "main/role/program_path.h"
#include "ortak/utf8.h"

namespace bz::app {

std::optional<std::string> own_executable_path() {
  // readlink does not say whether it truncated, so grow until the result fits with room to spare.
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size())
      return utf8::sanitize(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
    if (buffer.size() >= (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> last_path_component(std::string_view path) {
  const auto separator = path.rfind('/');
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> program_file_name() {
  const auto path = own_executable_path();
  if (!path) return std::nullopt;
  return last_path_component(*path);
}

}  // namespace bz::app
