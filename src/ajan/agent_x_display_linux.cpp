#include <optional>
#include <string>

#include "ajan/agent_x_display.h"
#include "ortak/x11_connect_linux.h"
#include "ortak/x11_screen_linux.h"
#include "ortak/x_display_discovery.h"

namespace bz::ajan {
namespace {

// Why no X connection opens at `display` with `cookie`, or nothing when one does.
std::optional<std::string> x_display_refusal(const std::string& display,
                                             const std::optional<std::string>& cookie) {
  int screen_number = 0;
  const X11Connection connection(connect_x11_to(display, cookie, &screen_number));
  if (xcb_connection_has_error(connection.get()) == 0) return std::nullopt;
  return x11_server_listens(display)
             ? "sunucu bağlantıyı kabul etmedi (çerez tutmadı ya da izin yok)"
             : "bu ekranda bağlantı bekleyen bir X sunucusu yok";
}

}  // namespace

std::string take_agent_x_display() { return take_console_x_display(x_display_refusal); }

}  // namespace bz::ajan
