#pragma once
// Serves one object under a well-known name on a private D-Bus daemon (dbus-run-session), on a
// thread of its own, so tests can stand in for a system service such as logind.

#include <systemd/sd-bus.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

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

  // One object of the service: its path, interface and vtable (which must outlive this object),
  // and the user data sd-bus hands the vtable's handlers.
  struct Object {
    const char* path;
    const char* interface;
    const sd_bus_vtable* vtable;
    void* userdata = nullptr;
  };
  // The same with several objects under one name, as logind serves its manager and sessions.
  bool start(const char* address, const char* name, std::initializer_list<Object> objects);
  bool start(const char* address, const char* name, const std::vector<Object>& objects);

 private:
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bz::testing
