#pragma once
// The session's connection log ("baglanti_gunlugu"): at most 40 lines, oldest first, each the
// whole seconds since the session first started connecting, "s ", and the text.

#include <cstddef>
#include <string>

#include "ev/mod/support_session.h"
#include "ortak/clock.h"

namespace bz::mod {

inline constexpr std::size_t MAX_CONNECTION_LOG_LINES = 40;

// Appends one line under the status lock, timed by program_clock().
void connection_log_append(SupportSession& session, Instant connect_start, std::string text);

}  // namespace bz::mod
