#pragma once
// Which X display a console session has, and the cookie that opens it, from what the session's
// sources say. The sources are asked in a fixed order, each only while the ones before it have
// not named both a display and a cookie for it; the answers are judged here, without the system
// (the Linux code that asks them is x_display_discovery_linux.cpp and console_session_logind.cpp).
//
// A display is taken only when it is of this machine (":N" or ":N.S"), and a cookie file only
// when it is a regular file owned by the session's user and holds an MIT-MAGIC-COOKIE-1 entry
// for that display: the names come from the user's own programs, and the agent reads the file
// as root.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bz {

enum class XDisplaySource {
  SESSION_FILE,   // logind's file of the session (a display, never a cookie)
  SESSION_SCOPE,  // the environment of the programs inside logind's session scope
  USER_MANAGER,   // the environment of the user's systemd manager, where GNOME publishes both
  XWAYLAND,       // the command line of the user's own XWayland (":N" and "-auth FILE")
  HOME_FILE,      // ~/.Xauthority (a cookie only)
};

// A cookie file as it was found, opened once without following a final symbolic link.
struct CookieFile {
  enum class State { MISSING, NOT_REGULAR, REGULAR };
  State state = State::MISSING;  // MISSING also when it cannot be opened
  uid_t owner = 0;
  std::string contents;  // the whole file when REGULAR (an Xauthority file is small)
};

// What one source answered.
struct XDisplayOffer {
  std::string unreachable;  // why the source could not be asked; "" when it answered
  std::string display;      // DISPLAY as the source gives it, "" when none
  std::string xauthority;   // the cookie file's path as the source gives it, "" when none
  CookieFile cookie;        // that file
};

struct XDisplayChoice {
  std::string display;  // "" when no source named a usable one
  XDisplaySource display_from = XDisplaySource::SESSION_FILE;  // when `display` is set
  std::string xauthority;             // the cookie file taken for it, "" when none
  std::optional<std::string> cookie;  // the MIT-MAGIC-COOKIE-1 data of that file for `display`
  // One line for the log: the outcome, then what each source asked gave and why a value was
  // refused (paths and display names; never a cookie).
  std::string trace;
};

using AskXDisplaySource = std::function<XDisplayOffer(XDisplaySource)>;

// Whether an X server answers at `display` with `cookie` (with libXau's when none, as the
// process's own connections would open it): nothing when it does, else why not, for the log.
using ProbeXDisplay = std::function<std::optional<std::string>(
    const std::string& display, const std::optional<std::string>& cookie)>;

// Asks the sources of `order` in turn until a display and a cookie for it are known, and
// chooses: the first local display; for it the cookie of the source that named it, else the
// first usable cookie of a source that named no display or the same one (a cookie named beside
// another display belongs to that one).
//
// With `probe`, a choice stands only once its display answers with that cookie: a source's
// environment may still name a display whose server has gone (a shell that ended, a session
// before this one) while the user's XWayland runs elsewhere. A display that does not answer is
// passed over with that cookie (another source's cookie for it is still tried), and the choice
// goes on among the answers so far, then the following sources; a display named without any
// usable cookie is probed once every source has been asked.
XDisplayChoice find_x_display(uid_t user, std::span<const XDisplaySource> order,
                              const AskXDisplaySource& ask, const ProbeXDisplay& probe = {});

// An X display of this machine: ":N" or ":N.S", never a host's or a path.
bool local_display_name(std::string_view name);

// The MIT-MAGIC-COOKIE-1 data of an Xauthority file's contents for `display` (":0", ":0.0",
// "host:0"): an entry of this machine (local or wildcard family) whose display number matches
// or is empty.
std::optional<std::string> xauthority_cookie(std::string_view file, std::string_view display);

// The display's and the cookie's values in the user manager's environment or a process's
// ("DISPLAY=:0", "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.AB12CD"); others are left.
void take_x_variable(std::string_view item, XDisplayOffer& offer);

// The display and the "-auth" file named on an X server's command line (its arguments separated
// by zero bytes, as /proc/PID/cmdline has them).
XDisplayOffer x_server_command_line_offer(std::string_view command_line);

}  // namespace bz
