#include "bus_standin.h"

namespace bz::testing {

bool BusStandIn::start(const char* address, const char* name, const char* path,
                       const char* interface, const sd_bus_vtable* vtable) {
  return start(address, name, {Object{path, interface, vtable}});
}

bool BusStandIn::start(const char* address, const char* name,
                       std::initializer_list<Object> objects) {
  return start(address, name, std::vector<Object>(objects));
}

bool BusStandIn::start(const char* address, const char* name, const std::vector<Object>& objects) {
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address) < 0 ||
      sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
    return false;
  }
  for (const Object& o : objects) {
    if (sd_bus_add_object_vtable(bus_, nullptr, o.path, o.interface, o.vtable, o.userdata) < 0) {
      return false;
    }
  }
  if (sd_bus_request_name(bus_, name, 0) < 0) return false;
  thread_ = std::thread([this] {
    while (!stop_) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(bus_, 50'000);  // µs; the stop flag is seen within 50 ms
    }
  });
  return true;
}

BusStandIn::~BusStandIn() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  sd_bus_flush_close_unref(bus_);
}

}  // namespace bz::testing
