// The Linux host services against a stand-in for logind, served by this test on a private bus
// (dbus-run-session) that the system bus address is pointed at.

#include "ev/mod/host_services_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ev/mod/host_services.h"
#include "logind_standin.h"
#include "ortak/clock.h"
#include "ortak/process_mode.h"

namespace bz::mod {
namespace {

// A logind stand-in for each test on the private bus, which the system bus address names. Session
// "2" (a user's, seat0's active one at the start) and the login screen's "c1" exist; LockSession
// refuses every id but "2".
class LinuxHostServices : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr) << "run through dbus-run-session";
    ASSERT_TRUE(logind.start(address));
    ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);
  }

  bz::testing::LogindStandIn logind{"2", {}, {{"c1", "greeter"}}};
};

TEST_F(LinuxHostServices, LockSessionAsksLogindAndReportsItsRefusal) {
  EXPECT_TRUE(logind_lock_session("2").ok());
  EXPECT_EQ(logind.lock_calls(), std::vector<std::string>{"2"});
  const Result<void> refused = logind_lock_session("7");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Bilgisayar kilitlenemedi.");
  EXPECT_EQ(logind.lock_calls(), (std::vector<std::string>{"2", "7"}));

  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
  const Result<void> no_bus = logind_lock_session("2");
  ASSERT_FALSE(no_bus.ok());
  EXPECT_EQ(no_bus.error(), "Bilgisayar kilitlenemedi.");
  // Without logind the computer does not count as locked, in any mode.
  EXPECT_FALSE(system_host_services()->secure_desktop_active());
}

// The computer counts as locked while the console shows a lock screen (the active session's
// LockedHint) or the login screen (a greeter session active on seat0), and only then.
TEST_F(LinuxHostServices, TheSecureDesktopIsTheLockOrLoginScreenOnTheConsole) {
  const auto services = system_host_services();
  EXPECT_FALSE(services->secure_desktop_active());
  logind.set_locked(true);
  EXPECT_TRUE(services->secure_desktop_active());
  logind.set_locked(false);
  logind.set_active("c1");
  EXPECT_TRUE(services->secure_desktop_active());
  logind.set_active("");  // nobody's session on the console
  EXPECT_FALSE(services->secure_desktop_active());
}

// The agent takes a console at the login screen as locked already: nothing is asked of logind,
// where the login screen's session has no locker that could confirm a lock.
TEST_F(LinuxHostServices, TheAgentDoesNotLockAConsoleAtTheLoginScreen) {
  set_agent_mode();  // one-way: the rest of this program runs as the agent
  logind.set_active("c1");
  EXPECT_TRUE(system_host_services()->lock_workstation().ok());
  EXPECT_TRUE(logind.lock_calls().empty());
}

// A session with a screen locker that may or may not act on LockSession: after the call, the
// session's LockedHint turns true on its (reads_before_locked + 1)-th read, or never.
TEST_F(LinuxHostServices, ALockCountsOnlyOnceTheSessionReportsItselfLocked) {
  // The confirmation's 3 s take 0.6 s.
  set_program_clock(std::make_shared<ScaledClock>(5));

  struct Case {
    const char* name;
    bool acts;
    int reads_before;
    bool locked;
  };
  const Case cases[] = {
      {"locked at once", true, 0, true},
      {"locked on the third look", true, 2, true},
      {"no screen locker acts", false, 0, false},
      {"locked too late", true, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logind.set_locker({.acts = c.acts, .reads_before_locked = c.reads_before});
    const Result<void> result = lock_session_confirmed("2");
    EXPECT_TRUE(logind.lock_asked());
    EXPECT_EQ(result.ok(), c.locked);
    if (!c.locked) {
      EXPECT_EQ(result.error(), "Bilgisayar kilitlenemedi.");
      EXPECT_GT(logind.hint_reads(), 3);  // kept looking until the limit
    }
  }
}

}  // namespace
}  // namespace bz::mod
