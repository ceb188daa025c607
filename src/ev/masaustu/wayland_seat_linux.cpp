// The seat's pointer as a Wayland client of the compositor sees it: a connection of its own for
// each wait (only the first click of a session waits), the seat's capabilities read from its
// events, a round trip after they offer a pointer.

#include <poll.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "ev/masaustu/wayland_seat.h"

namespace bz::masaustu {
namespace {

struct SeatState {
  wl_seat* seat = nullptr;
  std::uint32_t capabilities = 0;
};

void on_capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
  static_cast<SeatState*>(data)->capabilities = capabilities;
}
void on_name(void*, wl_seat*, const char*) {}
const wl_seat_listener SEAT_LISTENER{on_capabilities, on_name};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
  auto* state = static_cast<SeatState*>(data);
  if (state->seat != nullptr || std::strcmp(interface, wl_seat_interface.name) != 0) return;
  state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  wl_seat_add_listener(state->seat, &SEAT_LISTENER, state);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY_LISTENER{on_global, on_global_remove};

struct DisplayClose {
  void operator()(wl_display* d) const { wl_display_disconnect(d); }
};

// Reads and dispatches the compositor's events, waiting at most until `end`. False when the
// connection failed or nothing came in time.
bool dispatch_until(wl_display* display, std::chrono::steady_clock::time_point end) {
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  if (wl_display_flush(display) < 0) {
    wl_display_cancel_read(display);
    return false;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      end - std::chrono::steady_clock::now());
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
    wl_display_cancel_read(display);
    return false;
  }
  if (wl_display_read_events(display) < 0) return false;
  return wl_display_dispatch_pending(display) >= 0;
}

// A round trip: the compositor's answer to a sync request, within the time left.
bool round_trip(wl_display* display, std::chrono::steady_clock::time_point end) {
  bool done = false;
  static const wl_callback_listener listener{
      [](void* data, wl_callback* callback, std::uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
      }};
  wl_callback* callback = wl_display_sync(display);
  wl_callback_add_listener(callback, &listener, &done);
  while (!done) {
    if (!dispatch_until(display, end)) return false;
  }
  return true;
}

}  // namespace

bool wait_seat_pointer(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::unique_ptr<wl_display, DisplayClose> display(wl_display_connect(nullptr));
  if (!display) return false;
  SeatState state;
  wl_registry* registry = wl_display_get_registry(display.get());
  wl_registry_add_listener(registry, &REGISTRY_LISTENER, &state);
  // The globals, then the seat's first capabilities event.
  bool offered = round_trip(display.get(), end) && state.seat != nullptr &&
                 round_trip(display.get(), end);
  while (offered && (state.capabilities & WL_SEAT_CAPABILITY_POINTER) == 0) {
    offered = dispatch_until(display.get(), end);
  }
  // The clients heard of the pointer with us and asked for theirs at once: the answer to a
  // request of ours sent now comes once the compositor has read what came before it.
  if (offered) offered = round_trip(display.get(), end);
  if (state.seat != nullptr) wl_seat_destroy(state.seat);
  wl_registry_destroy(registry);
  return offered;
}

}  // namespace bz::masaustu
