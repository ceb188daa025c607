#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <memory>

#include "ev/masaustu/session_lock.h"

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

std::optional<bool> session_locked_hint() {
  const auto id = logind_session_id();
  if (!id) return std::nullopt;
  return session_locked_hint(*id);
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

}  // namespace bz::masaustu
