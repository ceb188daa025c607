#pragma once
// The running executable's own path, as the system reports it for the running image (not what
// element 0 of the argument list claims).

#include <optional>
#include <string>
#include <string_view>

namespace bz::app {

// The full path, with invalid UTF-8 replaced; nothing when the system cannot tell.
std::optional<std::string> own_executable_path();

// The last component of a path in this system's notation; nothing when there is none.
std::optional<std::string> last_path_component(std::string_view path);

// The last component of own_executable_path(); nothing when either is missing.
std::optional<std::string> program_file_name();

}  // namespace bz::app
