#include <sys/utsname.h>

#include <cstdlib>

#include "main/shell_core/computer_name.h"

namespace bz::app {

std::optional<std::string> computer_name() {
  if (const char* name = std::getenv("COMPUTERNAME")) return std::string(name);
  utsname system{};
  if (::uname(&system) != 0) return std::nullopt;
  return std::string(system.nodename);
}

}  // namespace bz::app
