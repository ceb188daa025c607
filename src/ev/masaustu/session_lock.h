#pragma once
// Whether the user's graphical session is locked, from logind's LockedHint. This is how the host
// tells that the computer is locked on Linux, where the lock screen is no separate desktop.
// Blocking (one D-Bus round trip on the system bus); call it on the blocking pool from tasks.

#include <optional>
#include <string>
#include <string_view>

namespace bz::masaustu {

// Locking the user's session failed.
inline constexpr std::string_view TEXT_LOCK_FAILED = "Bilgisayar kilitlenemedi.";

// The logind session of this process, or else the active session of seat0; nothing when logind
// knows neither.
std::optional<std::string> logind_session_id();

// LockedHint of that session; nothing when the session or the bus cannot be reached.
std::optional<bool> session_locked_hint();
std::optional<bool> session_locked_hint(const std::string& session_id);

}  // namespace bz::masaustu
