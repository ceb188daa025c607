#pragma once
// Whether the user's graphical session is locked, and what the console shows, from logind
// (LockedHint, seat0's active session and its Class). This is how the host tells that the
// computer is locked on Linux, where the lock screen is no separate desktop. Blocking (D-Bus
// round trips on the system bus); call it on the blocking pool from tasks.

#include <optional>
#include <string>
#include <string_view>

namespace bz::masaustu {

// Locking the user's session failed.
inline constexpr std::string_view TEXT_LOCK_FAILED = "Bilgisayar kilitlenemedi.";

// The logind session of this process, or else the active session of seat0; nothing when logind
// knows neither.
std::optional<std::string> logind_session_id();

// LockedHint of a session; nothing when the session or the bus cannot be reached.
std::optional<bool> session_locked_hint(const std::string& session_id);

// What the console shows, from logind: seat0's active session, its Class ("user", "greeter",
// "lock-screen", …) and its LockedHint. An empty class when seat0 has no active session.
struct ConsoleScreen {
  std::string session_class;
  bool locked = false;
};
// Nothing when logind cannot be asked (no system bus, no logind, no answer within a second).
std::optional<ConsoleScreen> console_screen();

// Whether the console shows a lock screen or a login screen rather than a user's desktop: the
// active session is locked, or it is the login screen's or a lock screen's own session.
bool shows_lock_or_login_screen(const ConsoleScreen& screen);

}  // namespace bz::masaustu
