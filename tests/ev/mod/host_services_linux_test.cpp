// The Linux host services against a stand-in for logind's manager object, served by this test on
// a private bus (dbus-run-session) that the system bus address is pointed at.

#include "ev/mod/host_services_linux.h"

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ev/mod/host_services.h"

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

class FakeLogind {
 public:
  bool start(const char* address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
      return false;
    }
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", MANAGER_VTABLE, nullptr) < 0 ||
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

TEST(LinuxHostServices, LockSessionAsksLogindAndReportsItsRefusal) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run through dbus-run-session";
  FakeLogind logind;
  ASSERT_TRUE(logind.start(address));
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

}  // namespace
}  // namespace bz::mod
