#include <dirent.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ortak/sd_bus_handles.h"
#include "ortak/session_bus.h"
#include "ortak/session_programs_linux.h"
#include "ortak/text_file_linux.h"
#include "ortak/x11_display.h"
#include "ortak/x_display_discovery.h"

namespace bz {
namespace {

// The user manager answers at once; a bus that does not is not waited for long at a session's
// start.
constexpr std::uint64_t USER_MANAGER_TIMEOUT_USEC = 2'000'000;

XDisplayOffer session_file_offer(const std::string& session_id) {
  XDisplayOffer offer;
  char* raw = nullptr;
  const int r = sd_session_get_display(session_id.c_str(), &raw);
  if (r == -ENODATA) return offer;
  if (r < 0) {
    offer.unreachable = std::strerror(-r);
    return offer;
  }
  offer.display = raw ? raw : "";
  std::free(raw);
  return offer;
}

XDisplayOffer session_scope_offer(const ConsoleUser& session) {
  SessionEnvironment found;
  found.want_display = true;
  scan_session_environment(session.session_id, session.uid, found);
  XDisplayOffer offer;
  offer.display = std::move(found.display);
  offer.xauthority = std::move(found.xauthority);
  return offer;
}

// The Environment property of org.freedesktop.systemd1.Manager on the user's bus, asked as the
// user (the bus refuses root).
XDisplayOffer user_manager_offer(const ConsoleUser& session) {
  XDisplayOffer offer;
  auto bus = open_session_bus(session);
  if (!bus) {
    offer.unreachable = bus.error();
    return offer;
  }
  sd_bus_set_method_call_timeout(bus->get(), USER_MANAGER_TIMEOUT_USEC);
  sdbus::BusError error;
  char** environment = nullptr;
  const int r = sd_bus_get_property_strv(
      bus->get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
      "org.freedesktop.systemd1.Manager", "Environment", &error.e, &environment);
  if (r < 0) {
    offer.unreachable = error.text().empty() ? std::strerror(-r) : error.text();
    return offer;
  }
  for (char** item = environment; item && *item; ++item) {
    take_x_variable(*item, offer);
    std::free(*item);
  }
  std::free(environment);
  return offer;
}

// The first XWayland of the user that names a display: a process of the user's whose command is
// "Xwayland", as GNOME's compositor starts it for the session.
XDisplayOffer xwayland_offer(uid_t uid) {
  XDisplayOffer offer;
  DIR* dir = ::opendir("/proc");
  if (!dir) return offer;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::filesystem::path folder = std::filesystem::path("/proc") / entry->d_name;
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != uid) continue;
    const auto command = read_small_text_file(folder / "comm", 64);
    if (!command || *command != "Xwayland\n") continue;
    const auto line = read_small_text_file(folder / "cmdline", 1 << 16);
    if (!line) continue;
    offer = x_server_command_line_offer(*line);
    if (!offer.display.empty()) break;
  }
  ::closedir(dir);
  return offer;
}

}  // namespace

XDisplayChoice discover_x_display(const ConsoleUser& session, const ProbeXDisplay& probe) {
  static constexpr XDisplaySource ORDER[] = {
      XDisplaySource::SESSION_FILE, XDisplaySource::SESSION_SCOPE, XDisplaySource::USER_MANAGER,
      XDisplaySource::XWAYLAND, XDisplaySource::HOME_FILE};
  const auto ask = [&session](XDisplaySource source) {
    XDisplayOffer offer;
    switch (source) {
      case XDisplaySource::SESSION_FILE:
        return session_file_offer(session.session_id);
      case XDisplaySource::SESSION_SCOPE:
        offer = session_scope_offer(session);
        break;
      case XDisplaySource::USER_MANAGER:
        offer = user_manager_offer(session);
        break;
      case XDisplaySource::XWAYLAND:
        offer = xwayland_offer(session.uid);
        break;
      case XDisplaySource::HOME_FILE:
        return home_cookie_offer(session.home);
    }
    if (!offer.xauthority.empty()) offer.cookie = read_cookie_file(offer.xauthority);
    return offer;
  };
  return find_x_display(session.uid, ORDER, ask, probe);
}

std::string take_console_x_display(const ProbeXDisplay& probe) {
  const std::optional<ConsoleUser> session = console_seat_session();
  if (!session) {
    set_x11_display(std::nullopt);
    const char* own = std::getenv("DISPLAY");
    return std::string("konsolda oturum yok; X ekranı ajanın kendi ortamından (DISPLAY=") +
           (own ? own : "") + ")";
  }
  XDisplayChoice found = discover_x_display(*session, probe);
  std::string line = found.trace;
  set_x11_display(
      X11Display{std::move(found.display), std::move(found.cookie), std::move(found.trace)});
  return line;
}

}  // namespace bz
