#pragma once
// Serves one object under a well-known name on a private D-Bus daemon (dbus-run-session), on a
// thread of its own, so tests can stand in for a system service such as logind.

#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

namespace bz::testing {

class BusStandIn final {
 public:
  BusStandIn() = default;
  BusStandIn(const BusStandIn&) = delete;
  BusStandIn& operator=(const BusStandIn&) = delete;
  ~BusStandIn();  // stops the thread and closes the connection

  // Connects to `address`, adds `vtable` at `path` under `interface` and takes `name`.
  // `vtable` must outlive this object. False when any step fails.
  bool start(const char* address, const char* name, const char* path, const char* interface,
             const sd_bus_vtable* vtable);

 private:
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bz::testing
