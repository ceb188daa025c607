// logind's LockedHint, asked over a private bus (dbus-run-session) on which this test serves a
// stand-in for logind. The system bus address is pointed at that bus.

#include "ev/masaustu/session_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "logind_standin.h"

namespace bz::masaustu {
namespace {

TEST(SessionLock, LockedHintOfTheSessionComesFromLogind) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run through dbus-run-session";
  bz::testing::LogindStandIn logind("2");
  ASSERT_TRUE(logind.start(address));
  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);

  logind.set_locked(true);
  EXPECT_EQ(session_locked_hint("2"), true);
  logind.set_locked(false);
  EXPECT_EQ(session_locked_hint("2"), false);
  EXPECT_EQ(session_locked_hint("7"), std::nullopt);  // no such session

  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
  EXPECT_EQ(session_locked_hint("2"), std::nullopt);  // no bus
}

}  // namespace
}  // namespace bz::masaustu
