#pragma once
// The X display this process's own X connections go to when they name none (connect_x11 with a
// null name). Until something names one, that is the environment's DISPLAY with libXau's cookie
// (XAUTHORITY): the windowed application runs inside its session and has them. The agent names
// the console session's display and cookie at the start of each support session
// (x_display_discovery.h): the desktop may have started or replaced its X server since the
// service started the agent, and the environment the agent was given goes stale then.

#include <optional>
#include <string>

namespace bz {

struct X11Display {
  std::string name;                   // ":N" or ":N.S"; "" when the session has no display
  std::optional<std::string> cookie;  // MIT-MAGIC-COOKIE-1 data for it; libXau's when none
  // Where the display was found (or why none was), for the log when it cannot be opened.
  std::string found;
};

// From now on connections that name no display go to `display`; nothing goes back to the
// environment's. Thread-safe; connections already open stay where they are.
void set_x11_display(std::optional<X11Display> display);
// What set_x11_display named last.
std::optional<X11Display> x11_display();

}  // namespace bz
