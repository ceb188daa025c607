#include <systemd/sd-bus.h>

#include <cstring>

#include "ortak/session_bus.h"
#include "ortak/user_thread.h"

namespace bz {

void SessionBusClose::operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }

Result<SessionBus> open_session_bus(const ConsoleUser& user) {
  if (user.session_bus.empty()) return fail(std::string(NO_SESSION_BUS_TEXT));
  sd_bus* raw = nullptr;
  int result = sd_bus_new(&raw);
  if (result < 0) return fail(std::strerror(-result));
  SessionBus bus(raw);
  result = sd_bus_set_address(raw, user.session_bus.c_str());
  if (result >= 0) result = sd_bus_set_bus_client(raw, 1);
  if (result < 0) return fail(std::strerror(-result));
  // The whole handshake happens on the user's thread: the bus compares the id the client
  // claims with the socket's peer credentials, both the user's only there.
  const auto ran = run_as_user_thread(user, [&] {
    result = sd_bus_start(raw);
    const char* unique_name = nullptr;
    if (result >= 0) result = sd_bus_get_unique_name(raw, &unique_name);
  });
  if (!ran) return fail(ran.error());
  if (result < 0) return fail(std::strerror(-result));
  return bus;
}

}  // namespace bz
