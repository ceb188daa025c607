// logind's LockedHint, asked over a private bus (dbus-run-session) on which this test serves a
// stand-in for logind's session objects. The system bus address is pointed at that bus.

#include "ev/cekirdek/session_lock.h"

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace bz::cekirdek {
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

// Serves session "2" the way logind names its object (a leading digit is escaped).
class FakeLogind {
 public:
  bool start(const char* address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
      return false;
    }
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1/session/_32",
                                 "org.freedesktop.login1.Session", SESSION_VTABLE, nullptr) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
      return false;
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus_, 50'000);  // µs; the stop flag is seen within 50 ms
      }
    });
    return true;
  }
  ~FakeLogind() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

 private:
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(SessionLock, LockedHintOfTheSessionComesFromLogind) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run through dbus-run-session";
  FakeLogind logind;
  ASSERT_TRUE(logind.start(address));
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
}  // namespace bz::cekirdek
