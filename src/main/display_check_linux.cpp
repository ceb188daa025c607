#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

#include "main/display_check.h"
#include "ortak/x11_connect_linux.h"

namespace bz::app {

std::optional<std::string> display_problem() {
  // Qt ends the process without a word of ours when its X connection fails: ask X first.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && platform[0] && std::string_view(platform) != "xcb") return std::nullopt;
  const char* display = std::getenv("DISPLAY");
  if (!display || !display[0]) return "ekran yok (DISPLAY tan\u0131ml\u0131 de\u011fil)";
  xcb_connection_t* connection = bz::connect_x11(nullptr, nullptr);
  const bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  if (failed) return "X ekran\u0131na ba\u011flan\u0131lamad\u0131 (" + std::string(display) + ")";
  return std::nullopt;
}

}  // namespace bz::app
