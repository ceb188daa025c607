#include "ev/surec/x_display.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"
#include "ortak/session_programs_linux.h"
#include "ortak/x11_display.h"
#include "ortak/x_display_choice.h"

namespace bz::surec {

std::optional<XDisplayTarget> window_title_display() {
  if (!agent_mode()) return XDisplayTarget{};
  // The display the agent's X connections use: the console session's, named at the session's
  // start with its cookie.
  if (const std::optional<X11Display> named = x11_display()) {
    if (named->name.empty()) return std::nullopt;
    return XDisplayTarget{named->name, named->cookie};
  }
  // Before any support session named one: the console user's display as logind's sources give
  // it, with the cookie file read only when it is a plain file that user owns (the path comes
  // from the user's session, and the agent reads it with its own rights).
  const auto user = console_user();
  if (!user || user->display.empty()) return std::nullopt;
  XDisplayTarget target{user->display, std::nullopt};
  if (!user->xauthority.empty()) {
    const CookieFile file = read_cookie_file(user->xauthority);
    if (file.state == CookieFile::State::REGULAR && file.owner == user->uid) {
      target.cookie = xauthority_cookie(file.contents, user->display);
    }
  }
  return target;
}

}  // namespace bz::surec
