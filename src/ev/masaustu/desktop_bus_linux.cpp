#include <systemd/sd-bus.h>

#include <cstring>
#include <iostream>
#include <string>

#include "ev/masaustu/desktop_bus.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"
#include "ortak/session_bus.h"

namespace bz::masaustu {
namespace {

Error unreachable(std::string_view why) {
  return fail(std::string(TEXT_USER_DESKTOP_UNREACHABLE) + " " + std::string(why));
}

// The texts of open_session_bus() that are already sentences for the technician; anything else
// is the system's reason, logged and put in words.
constexpr std::string_view BUS_REFUSED = "Kullanıcının oturum veri yolu bağlantıyı kabul etmedi.";

}  // namespace

Result<sdbus::Bus> open_desktop_bus() {
  if (!agent_mode()) {
    sd_bus* raw = nullptr;
    if (const int r = sd_bus_open_user(&raw); r < 0) {
      std::cerr << "masaustu: oturum veri yolu: " << std::strerror(-r) << std::endl;
      return unreachable(BUS_REFUSED);
    }
    return sdbus::Bus(raw);
  }
  // The agent serves whoever has the console, the login screen included.
  const auto user = console_seat_session();
  if (!user) return unreachable(NO_CONSOLE_USER_TEXT);
  auto bus = open_session_bus(*user);
  if (!bus) {
    std::cerr << "masaustu: " << user->name << " kullanıcısının oturum veri yolu ("
              << user->session_bus << "): " << bus.error() << std::endl;
    if (bus.error() == NO_SESSION_BUS_TEXT || bus.error() == IDENTITY_SWITCH_FAILED_TEXT) {
      return unreachable(bus.error());
    }
    return unreachable(BUS_REFUSED);
  }
  return sdbus::Bus(bus->release());
}

}  // namespace bz::masaustu
