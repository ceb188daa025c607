#pragma once
// The desktop portal's remote-desktop session (org.freedesktop.portal.RemoteDesktop with
// ScreenCast sources, xdg-desktop-portal) for Wayland desktops whose compositor does not offer
// GNOME's remote-desktop interfaces on the session bus. The portal asks the person at the screen
// before it shares anything; once they allow it, the session serves the same PipeWire stream code
// and the same input code as GNOME's, behind WaylandSession. Linux backend over sd-bus
// (portal_session_linux.cpp).

#include <chrono>
#include <memory>
#include <string_view>

#include "ev/masaustu/wayland_session.h"
#include "ortak/result.h"

namespace bz::masaustu {

// The person at the screen said no in the portal's dialog (or closed it).
inline constexpr std::string_view TEXT_PORTAL_REFUSED =
    "Ekran paylaşılamadı: bilgisayarın başındaki kişi ekran paylaşımına izin vermedi.";
// Nobody answered the portal's dialog in time.
inline constexpr std::string_view TEXT_PORTAL_UNANSWERED =
    "Ekran paylaşılamadı: bilgisayarın başındaki kişi ekran paylaşımı sorusunu yanıtlamadı.";
// The agent's unattended session on a portal desktop, when nobody answered the dialog: the
// portal asks someone at the computer every time, and nobody was there.
inline constexpr std::string_view TEXT_PORTAL_UNATTENDED =
    "Ekran paylaşılamadı: bu masaüstü (xdg-desktop-portal) ekran paylaşımını her bağlantıda "
    "bilgisayarın başındaki birine sorar; gözetimsiz bağlantıda bu soruyu kabul edecek kimse "
    "olmadığından ekran paylaşılamıyor.";
// Neither GNOME's interfaces nor the portal answered.
inline constexpr std::string_view TEXT_NO_PORTAL =
    "Ekran paylaşılamadı: masaüstü uzaktan erişim için bir arayüz (xdg-desktop-portal) sunmuyor.";

// How long the person at the screen has to answer the portal's dialog.
inline constexpr std::chrono::seconds PORTAL_ANSWER_LIMIT{120};

// Whether this process's Wayland session is served through the portal: when GNOME's
// remote-desktop interface has no owner on the session bus, or when BZ_WAYLAND_PORTAL=1 asks for
// the portal on a desktop that has both (the tests do). Decided once per process, by the first
// answer of the desktop's bus; while the bus cannot be reached, GNOME's interface is assumed.
// The host asks it when it chooses the desktop's backend.
bool wayland_through_portal();

// A new portal session: the dialog answered within `answer_limit`, every monitor's stream
// started with the cursor as metadata, keyboard and pointer granted.
Result<std::shared_ptr<WaylandSession>> start_portal_session(std::chrono::seconds answer_limit);

}  // namespace bz::masaustu
