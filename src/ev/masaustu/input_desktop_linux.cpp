#include <string_view>

#include "ev/masaustu/input_desktop.h"
#include "ev/masaustu/session_lock.h"

namespace bz::masaustu {
namespace {

// The names the host's threads and the status record use for the two screens a console shows:
// the user's desktop, and the lock or login screen that nobody's input may reach unasked.
constexpr std::string_view DEFAULT_DESKTOP = "Default";
constexpr std::string_view SECURE_DESKTOP = "winlogon";

}  // namespace

std::optional<std::string> input_desktop_name() {
  const std::optional<ConsoleScreen> screen = console_screen();
  if (!screen) return std::nullopt;
  return std::string(shows_lock_or_login_screen(*screen) ? SECURE_DESKTOP : DEFAULT_DESKTOP);
}

// A thread's X display stays the same whichever screen the console shows, so there is nothing to
// attach to: the name is what the thread now serves, and a caller that switches on a change
// sets itself up again (the capture opens its source anew, the connection bar its window).
std::optional<std::string> switch_to_input_desktop() { return input_desktop_name(); }

}  // namespace bz::masaustu
