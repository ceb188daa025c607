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

// In the agent the console user's display, opened with the cookie of that user's Xauthority
// file (read only when that user owns it); nothing when the user has no display. Otherwise
// this process's own DISPLAY and X authority.
std::optional<XDisplayTarget> window_title_display();

// The MIT-MAGIC-COOKIE-1 data of an Xauthority file's contents for `display` (":0", ":0.0",
// "host:0"): an entry of this machine (local or wildcard family) whose display number matches
// or is empty.
std::optional<std::string> xauthority_cookie(std::string_view file, std::string_view display);

}  // namespace bz::surec
