#pragma once
// Which X display the window titles are read from, and the cookie that opens it.

#include <optional>
#include <string>
#include <string_view>

namespace bz::surec {

struct XDisplayTarget {
  std::string display;  // "" means this process's DISPLAY
  // MIT-MAGIC-COOKIE-1 data for the display, when a cookie file was read.
  std::optional<std::string> cookie;
};

// In the agent the console session's display with its cookie: the one a support session's start
// named (ortak/x11_display.h), else the console user's as logind's sources give it; nothing when
// the session has none. Otherwise this process's own DISPLAY and X authority.
std::optional<XDisplayTarget> window_title_display();

}  // namespace bz::surec
