#pragma once
// Which kind of graphical session this host serves: an X server (capture, input, clipboard and
// overlays through X) or a Wayland compositor (screen, input and clipboard through the
// compositor's remote-desktop interfaces). Decided once per process from what the session says
// of itself.

#include <string_view>

namespace bz {

enum class DisplaySession { X11, WAYLAND };

// The choice from the session's own words, in this order: XDG_SESSION_TYPE as the session
// manager gave it to the session's programs, logind's Type of the session, then whether a
// Wayland display is named at all. Only "x11" and "wayland" count as answers; anything else
// ("tty", "unspecified", empty) passes the question on. X11 when nothing answers.
DisplaySession choose_display_session(std::string_view xdg_session_type,
                                      std::string_view logind_type,
                                      std::string_view wayland_display);

// This process's session: the environment and logind (its own session, else the active one of
// seat0). Asked once; the answer stays for the process's life.
DisplaySession display_session();

// "X11" or "Wayland", as the log and the system information name it.
std::string_view display_session_name(DisplaySession kind);

}  // namespace bz
