#pragma once
// The parts of the Linux host services that tests reach directly.

#include <optional>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::mod {

inline constexpr std::string_view TEXT_LOCK_FAILED = "Bilgisayar kilitlenemedi.";
inline constexpr std::string_view TEXT_BLANKING_UNAVAILABLE =
    "Bu sistemde ekran karartılamıyor: karartma penceresi ekran görüntüsünden çıkarılamıyor.";

// Whether the computer counts as locked from logind's LockedHint. When logind cannot be asked the
// answer is false in every mode: unlike a Windows input desktop that cannot be opened, an
// unreachable logind says nothing about a lock screen.
bool locked_from_hint(std::optional<bool> hint);

// logind's LockSession for the session over the system bus; "Bilgisayar kilitlenemedi." when the
// bus or logind refuses.
Result<void> logind_lock_session(const std::string& session_id);

}  // namespace bz::mod
