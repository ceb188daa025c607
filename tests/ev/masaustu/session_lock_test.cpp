// logind's LockedHint, asked over a private bus (dbus-run-session) on which this test serves a
// stand-in for logind. The system bus address is pointed at that bus.

#include "ev/masaustu/session_lock.h"

#include "ev/masaustu/input_desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

// The input desktop is what the console shows: seat0's active session, locked or a login or lock
// screen's own → "winlogon"; a user's unlocked desktop, or no session at all → "Default"; no
// logind → no name. Switching gives the same name.
TEST(InputDesktop, TheNameFollowsSeat0sActiveSession) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run through dbus-run-session";
  bz::testing::LogindStandIn logind("2", {},
                                    {{"c1", "greeter"}, {"c9", "lock-screen"}, {"5", "user"}});
  ASSERT_TRUE(logind.start(address));
  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);

  struct Case {
    const char* active;
    bool locked;
    const char* name;
  };
  const Case cases[] = {
      {"2", false, "Default"},  {"2", true, "winlogon"}, {"c1", false, "winlogon"},
      {"c9", false, "winlogon"}, {"5", false, "Default"}, {"", false, "Default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.active) + (c.locked ? " locked" : ""));
    logind.set_active(c.active);
    logind.set_locked(c.locked);
    EXPECT_EQ(input_desktop_name(), std::optional<std::string>(c.name));
    EXPECT_EQ(switch_to_input_desktop(), std::optional<std::string>(c.name));
  }

  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
  EXPECT_EQ(input_desktop_name(), std::nullopt);
  EXPECT_EQ(switch_to_input_desktop(), std::nullopt);
}

}  // namespace
}  // namespace bz::masaustu
