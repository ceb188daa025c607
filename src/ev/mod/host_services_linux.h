#pragma once
// The parts of the Linux host services that tests reach directly.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ev/mod/host_services.h"
#include "ortak/result.h"

namespace bz::mod {

// How long a blanking start may take to report, and how often a running one looks at its flag.
inline constexpr std::chrono::milliseconds BLANKING_START_LIMIT{5000};
inline constexpr std::chrono::milliseconds BLANKING_PASS{100};

// Whether the computer counts as locked from the input desktop's name: "winlogon" in any letter
// case. No name (logind cannot be asked) is false in every mode: unlike a Windows input desktop
// that cannot be opened, an unreachable logind says nothing about a lock screen.
bool secure_desktop_named(const std::optional<std::string>& desktop);

// logind's LockSession for the session over the system bus; "Bilgisayar kilitlenemedi." when the
// bus or logind refuses.
Result<void> logind_lock_session(const std::string& session_id);

// How long a session may take to report itself locked after LockSession, and how often it is
// asked meanwhile (program clock).
inline constexpr std::chrono::milliseconds LOCK_CONFIRM_LIMIT{3000};
inline constexpr std::chrono::milliseconds LOCK_CONFIRM_POLL{100};

// LockSession, then success only once the session's LockedHint is true within LOCK_CONFIRM_LIMIT.
// logind merely asks the session's screen locker to lock: without a locker, or with one that does
// not lock, the session stays open and the answer is "Bilgisayar kilitlenemedi.".
Result<void> lock_session_confirmed(const std::string& session_id);

}  // namespace bz::mod
