#pragma once
// The compositor's seat as its Wayland clients see it. A seat with no pointer of its own (a
// desktop without a mouse, a headless compositor) gets one only when a remote-desktop session's
// virtual pointer comes into being, and loses it when that session ends. The compositor tells its
// clients on its next frame, and each client then asks for its pointer: until the compositor has
// that request, input goes to nobody. A first click of a session that raced this went nowhere
// although the window then saw the pointer arrive.
// Linux backend over libwayland-client (wayland_seat_linux.cpp).

#include <chrono>

namespace bz::masaustu {

// Waits, at most `limit`, until the compositor of WAYLAND_DISPLAY offers its clients a pointer,
// then until it has answered a request sent after that offer (the clients' own requests for
// their pointers, sent as they heard of it, come before it). False at once when no Wayland
// compositor can be reached, and when the limit passes.
bool wait_seat_pointer(std::chrono::milliseconds limit);

}  // namespace bz::masaustu
