// The Linux host services against a stand-in for logind's manager object, served by this test on
// a private bus (dbus-run-session) that the system bus address is pointed at.

#include "ev/mod/host_services_linux.h"

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bus_standin.h"
#include "ev/mod/host_services.h"
#include "ortak/clock.h"

namespace bz::mod {
namespace {

std::mutex locked_mutex;
std::vector<std::string> locked_sessions;

// LockSession(s): session "2" exists, every other one is refused as logind refuses it.
int lock_session(sd_bus_message* call, void*, sd_bus_error* error) {
  const char* id = nullptr;
  if (sd_bus_message_read(call, "s", &id) < 0) return -EINVAL;
  if (std::string(id) != "2") {
    return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s'", id);
  }
  {
    std::lock_guard lock(locked_mutex);
    locked_sessions.emplace_back(id);
  }
  return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable MANAGER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LockSession", "s", "", lock_session, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

TEST(LinuxHostServices, LockSessionAsksLogindAndReportsItsRefusal) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run through dbus-run-session";
  bz::testing::BusStandIn logind;
  ASSERT_TRUE(logind.start(address, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", MANAGER_VTABLE));
  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);

  EXPECT_TRUE(logind_lock_session("2").ok());
  {
    std::lock_guard lock(locked_mutex);
    EXPECT_EQ(locked_sessions, std::vector<std::string>{"2"});
  }
  const Result<void> refused = logind_lock_session("7");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Bilgisayar kilitlenemedi.");

  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
  const Result<void> no_bus = logind_lock_session("2");
  ASSERT_FALSE(no_bus.ok());
  EXPECT_EQ(no_bus.error(), "Bilgisayar kilitlenemedi.");
  // Without logind the computer does not count as locked, in any mode.
  EXPECT_FALSE(system_host_services()->secure_desktop_active());
}

// A session with a screen locker that may or may not act on LockSession: after the call, the
// session's LockedHint turns true on its (reads_before_locked + 1)-th read, or never.
std::atomic<bool> locker_acts{true};
std::atomic<int> reads_before_locked{0};
std::atomic<bool> lock_asked{false};
std::atomic<int> hint_reads{0};

int ask_locker(sd_bus_message* call, void*, sd_bus_error*) {
  const char* id = nullptr;
  if (sd_bus_message_read(call, "s", &id) < 0) return -EINVAL;
  hint_reads = 0;
  lock_asked = true;
  return sd_bus_reply_method_return(call, "");
}

int read_hint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*) {
  bool locked = false;
  if (lock_asked) locked = hint_reads++ >= reads_before_locked && locker_acts;
  return sd_bus_message_append(reply, "b", static_cast<int>(locked));
}

const sd_bus_vtable LOCKER_MANAGER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LockSession", "s", "", ask_locker, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable LOCKER_SESSION_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", read_hint, 0, 0),
    SD_BUS_VTABLE_END,
};

TEST(LinuxHostServices, ALockCountsOnlyOnceTheSessionReportsItselfLocked) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run through dbus-run-session";
  bz::testing::BusStandIn logind;
  ASSERT_TRUE(logind.start(
      address, "org.freedesktop.login1",
      {{"/org/freedesktop/login1", "org.freedesktop.login1.Manager", LOCKER_MANAGER_VTABLE},
       {"/org/freedesktop/login1/session/_32", "org.freedesktop.login1.Session",
        LOCKER_SESSION_VTABLE}}));
  ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);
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
    locker_acts = c.acts;
    reads_before_locked = c.reads_before;
    lock_asked = false;
    const Result<void> result = lock_session_confirmed("2");
    EXPECT_TRUE(lock_asked.load());
    EXPECT_EQ(result.ok(), c.locked);
    if (!c.locked) {
      EXPECT_EQ(result.error(), "Bilgisayar kilitlenemedi.");
      EXPECT_GT(hint_reads.load(), 3);  // kept looking until the limit
    }
  }
}

}  // namespace
}  // namespace bz::mod
