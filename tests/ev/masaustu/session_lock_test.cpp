// logind's LockedHint, asked over a private bus (dbus-run-session) on which this test serves a
// stand-in for logind's session objects. The system bus address is pointed at that bus.

#include "ev/masaustu/session_lock.h"

#include <systemd/sd-bus.h>

#include "bus_standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace bz::masaustu {
namespace {

std::atomic<int> locked{0};

int read_locked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "b", locked.load());
}

const sd_bus_vtable SESSION_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", read_locked, 0, 0),
    SD_BUS_VTABLE_END,
};

TEST(SessionLock, LockedHintOfTheSessionComesFromLogind) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run through dbus-run-session";
  // Session "2" the way logind names its object (a leading digit is escaped).
  bz::testing::BusStandIn logind;
  ASSERT_TRUE(logind.start(address, "org.freedesktop.login1", "/org/freedesktop/login1/session/_32",
                           "org.freedesktop.login1.Session", SESSION_VTABLE));
  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);

  locked = 1;
  EXPECT_EQ(session_locked_hint("2"), true);
  locked = 0;
  EXPECT_EQ(session_locked_hint("2"), false);
  EXPECT_EQ(session_locked_hint("7"), std::nullopt);  // no such session

  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
  EXPECT_EQ(session_locked_hint("2"), std::nullopt);  // no bus
}

}  // namespace
}  // namespace bz::masaustu
