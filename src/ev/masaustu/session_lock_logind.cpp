#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <memory>

#include "ev/masaustu/session_lock.h"
#include "ortak/sd_bus_handles.h"

namespace bz::masaustu {
namespace {

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct FreeText {
  void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

}  // namespace

std::optional<std::string> logind_session_id() {
  char* raw = nullptr;
  if (sd_pid_get_session(0, &raw) >= 0 && raw) return std::string(Text(raw).get());
  raw = nullptr;
  if (sd_seat_get_active("seat0", &raw, nullptr) >= 0 && raw) return std::string(Text(raw).get());
  return std::nullopt;
}

std::optional<bool> session_locked_hint(const std::string& session_id) {
  sd_bus* raw_bus = nullptr;
  if (sd_bus_open_system(&raw_bus) < 0) return std::nullopt;
  const std::unique_ptr<sd_bus, BusUnref> bus(raw_bus);

  char* raw_path = nullptr;
  if (sd_bus_path_encode("/org/freedesktop/login1/session", session_id.c_str(), &raw_path) < 0) {
    return std::nullopt;
  }
  const Text path(raw_path);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int locked = 0;
  const int r = sd_bus_get_property_trivial(bus.get(), "org.freedesktop.login1", path.get(),
                                            "org.freedesktop.login1.Session", "LockedHint", &error,
                                            'b', &locked);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  return locked != 0;
}

std::optional<ConsoleScreen> console_screen() {
  sd_bus* raw_bus = nullptr;
  if (sd_bus_open_system(&raw_bus) < 0) return std::nullopt;
  const sdbus::Bus bus(raw_bus);
  // The capture and input threads ask several times a second: a stuck bus must not hold them.
  if (sd_bus_set_method_call_timeout(bus.get(), 1'000'000) < 0) return std::nullopt;

  sdbus::BusError error;
  sd_bus_message* raw_reply = nullptr;
  if (sd_bus_get_property(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1/seat/seat0",
                          "org.freedesktop.login1.Seat", "ActiveSession", &error.e, &raw_reply,
                          "(so)") < 0) {
    return std::nullopt;
  }
  const sdbus::Message reply(raw_reply);
  const char* id = nullptr;
  const char* raw_path = nullptr;
  if (sd_bus_message_read(reply.get(), "(so)", &id, &raw_path) < 0 || !id || !raw_path) {
    return std::nullopt;
  }
  if (id[0] == '\0') return ConsoleScreen{};  // nobody's session is on the console
  const std::string path = raw_path;

  char* raw_class = nullptr;
  if (sd_bus_get_property_string(bus.get(), "org.freedesktop.login1", path.c_str(),
                                 "org.freedesktop.login1.Session", "Class", &error.e,
                                 &raw_class) < 0) {
    return std::nullopt;
  }
  ConsoleScreen screen;
  screen.session_class = Text(raw_class).get();
  int locked = 0;
  if (sd_bus_get_property_trivial(bus.get(), "org.freedesktop.login1", path.c_str(),
                                  "org.freedesktop.login1.Session", "LockedHint", &error.e, 'b',
                                  &locked) < 0) {
    return std::nullopt;
  }
  screen.locked = locked != 0;
  return screen;
}

bool shows_lock_or_login_screen(const ConsoleScreen& screen) {
  return screen.locked || screen.session_class == "greeter" ||
         screen.session_class == "lock-screen";
}

}  // namespace bz::masaustu
