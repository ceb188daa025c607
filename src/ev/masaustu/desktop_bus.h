#pragma once
// The session bus of the desktop this process serves, for the compositor's remote-desktop and
// screen-cast interfaces, the desktop portal and the clipboard's selection calls. The windowed
// application is the desktop's own user and simply opens its user bus. The agent is root, and
// the user's bus lets in only its user: the connection is made as the person at the console
// (ortak/session_bus.h) and serves the agent's threads from then on.

#include <string_view>

#include "ortak/result.h"
#include "ortak/sd_bus_handles.h"

namespace bz::masaustu {

// The start of the text when the user's desktop cannot be reached; the reason follows it.
inline constexpr std::string_view TEXT_USER_DESKTOP_UNREACHABLE =
    "Ekran paylaşılamadı: bilgisayarın başındaki kullanıcının masaüstü oturumuna bağlanılamadı.";

// A connection to the desktop's session bus. Fails with TEXT_USER_DESKTOP_UNREACHABLE and a
// sentence saying why (nobody signed in, no bus, the bus refused the connection).
Result<sdbus::Bus> open_desktop_bus();

}  // namespace bz::masaustu
