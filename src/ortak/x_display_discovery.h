#pragma once
// The console session's X display where the desktop publishes it, asked afresh by the agent at
// the start of each support session. GNOME on Wayland runs its shell, and with it XWayland, as a
// service of the user's systemd manager, outside logind's session: it names neither in logind's
// files nor to the programs of the session's scope, but puts DISPLAY and XAUTHORITY into the user
// manager's environment (through gnome-session), may start XWayland only when an X client comes,
// and a new shell has a new cookie.

#include "ortak/console_session.h"
#include "ortak/x_display_choice.h"

namespace bz {

// The display and cookie of `session` (a console session, the login screen's included), from its
// sources in this order: logind's session file, the environment of the programs in its scope,
// the user's systemd manager (its Environment, read over the user's bus as the user), the user's
// own XWayland (its command line), ~/.Xauthority. With `probe`, a display that does not answer is
// passed over for what the following sources name (find_x_display). Blocks for the bus, at most
// a few seconds.
XDisplayChoice discover_x_display(const ConsoleUser& session, const ProbeXDisplay& probe = {});

// The agent at the start of a support session, and again while its connection bar cannot be
// shown: makes the console session's display, as discover_x_display finds it, the one of this
// process's X connections (x11_display.h), and returns the line for the log saying what the
// sources gave. Without a console session the process's own environment stays in use.
std::string take_console_x_display(const ProbeXDisplay& probe = {});

}  // namespace bz
