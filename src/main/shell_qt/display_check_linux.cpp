#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "main/shell_core/acilis/display_check.h"
#include "ortak/x11_connect_linux.h"

namespace bz::app {
namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// Whether the compositor's socket answers: WAYLAND_DISPLAY is a path, or a name in
// XDG_RUNTIME_DIR.
bool wayland_reachable(std::string_view name) {
  std::string path(name);
  if (!name.starts_with('/')) {
    const std::string_view runtime = env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string qt_platform() {
  return qt_platform_for(env("QT_QPA_PLATFORM"), env("DISPLAY"), env("WAYLAND_DISPLAY"));
}

std::optional<std::string> display_problem() {
  // Qt ends the process without a word of ours when its display connection fails: ask first.
  const std::string platform = qt_platform();
  if (platform == "wayland") {
    if (wayland_reachable(env("WAYLAND_DISPLAY"))) return std::nullopt;
    return "Wayland ekran\u0131na ba\u011flan\u0131lamad\u0131 (" + std::string(env("WAYLAND_DISPLAY")) +
           ")";
  }
  if (platform.empty() && !env("QT_QPA_PLATFORM").empty() && env("QT_QPA_PLATFORM") != "xcb") {
    return std::nullopt;
  }
  const std::string_view display = env("DISPLAY");
  if (display.empty()) return "ekran yok (DISPLAY tan\u0131ml\u0131 de\u011fil)";
  xcb_connection_t* connection = bz::connect_x11(nullptr, nullptr);
  const bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  if (failed) return "X ekran\u0131na ba\u011flan\u0131lamad\u0131 (" + std::string(display) + ")";
  return std::nullopt;
}

}  // namespace bz::app
