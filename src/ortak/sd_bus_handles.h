#pragma once
// Owning handles of sd-bus objects (a connection, a message, a slot) and an sd_bus_error freed on
// every path, for the code that speaks D-Bus through sd-bus directly.

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace bz::sdbus {

struct BusCloser {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&e); }
  std::string text() const { return e.message ? e.message : (e.name ? e.name : ""); }
};

}  // namespace bz::sdbus
