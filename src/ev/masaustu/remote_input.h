#pragma once
// The session's face for the input: the compositor's pointer and keyboard calls, and the wait for
// a stream to show a moved pointer (pointer_echo.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ev/masaustu/desktop_session.h"
#include "ortak/result.h"

namespace bz::masaustu {

// Evdev pointer buttons.
inline constexpr std::int32_t EVDEV_BUTTON_LEFT = 0x110;
inline constexpr std::int32_t EVDEV_BUTTON_RIGHT = 0x111;
inline constexpr std::int32_t EVDEV_BUTTON_MIDDLE = 0x112;

class RemoteInput : public virtual DesktopSession {
 public:
  // Sent without waiting for an answer; calls from any thread, delivered in order.
  // x and y are pixels of the stream's own picture.
  virtual void pointer_absolute(const std::string& stream_path, double x, double y) = 0;
  // A move by (dx, dy) pixels from wherever the pointer is; needs no stream.
  virtual void pointer_relative(double dx, double dy) = 0;
  virtual void pointer_button(std::int32_t evdev_button, bool down) = 0;
  // Wheel steps as the compositor counts them: positive is towards the user (scrolling down).
  virtual void pointer_wheel(std::int32_t steps) = 0;
  virtual void keyboard_keycode(std::uint32_t evdev_keycode, bool down) = 0;

  // The monitors as the input should address them: monitors(), with the stream size a reader of
  // the monitor's stream negotiated in place of the expected one.
  std::vector<RemoteMonitor> monitors_as_streamed() {
    std::vector<RemoteMonitor> out = monitors();
    pointer_echo().apply_stream_sizes(out);
    return out;
  }
  bool wait_pointer_seen(std::size_t monitor, double x, double y, std::chrono::milliseconds limit) {
    return pointer_echo().wait_pointer_seen(monitor, x, y, limit);
  }
};

// The running session's input, or that of a new one; asked again once the layout changed.
using RemoteInputSource = std::function<Result<std::shared_ptr<RemoteInput>>()>;

}  // namespace bz::masaustu
