#pragma once
// The console user's session bus, reached from the agent (root). The bus lets in only its own
// user (root included is refused), so the connection is made and authenticated on a thread that
// is the user (ortak/user_thread.h); afterwards it serves any one thread at a time, as every
// sd-bus connection does.

#include <memory>

#include "ortak/console_session.h"
#include "ortak/result.h"

struct sd_bus;

namespace bz {

struct SessionBusClose {
  void operator()(sd_bus* bus) const;  // flushes, closes and releases
};
using SessionBus = std::unique_ptr<sd_bus, SessionBusClose>;

inline constexpr std::string_view NO_SESSION_BUS_TEXT = "Kullanıcının oturum veri yolu bulunamadı.";

// A connection to `user.session_bus` as `user`, registered with the bus (its unique name
// assigned) before it is handed over. Fails with NO_SESSION_BUS_TEXT when the session has no
// bus, with IDENTITY_SWITCH_FAILED_TEXT when the user's ids cannot be taken, and with the
// system's reason when the bus refuses or cannot be reached.
Result<SessionBus> open_session_bus(const ConsoleUser& user);

}  // namespace bz
