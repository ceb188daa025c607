#pragma once
// The GNOME compositor's remote-desktop session on the session bus: one per support session,
// shared by the capture thread (one screen-cast stream per monitor) and the input thread (the
// session's Notify* calls). Made on first use; it stops when its last user lets it go.
// Linux backend over sd-bus (mutter_session_linux.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ev/cekirdek/capture_types.h"
#include "ortak/result.h"

namespace bz::cekirdek {

// The text when the compositor refuses, ends or loses the session.
inline constexpr std::string_view TEXT_SCREEN_NOT_SHARED =
    "Ekran paylaşılamadı: masaüstü oturumu ekran paylaşımını sonlandırdı.";

// One monitor with its screen-cast stream. `screen` is in layout (virtual-desktop) pixels.
struct RemoteMonitor {
  ScreenEntry screen;
  std::string stream_path;    // the stream's D-Bus object, which the absolute pointer names
  std::uint32_t pipewire_node = 0;
};

// Evdev pointer buttons.
inline constexpr std::int32_t EVDEV_BUTTON_LEFT = 0x110;
inline constexpr std::int32_t EVDEV_BUTTON_RIGHT = 0x111;
inline constexpr std::int32_t EVDEV_BUTTON_MIDDLE = 0x112;

class MutterSession {
 public:
  virtual ~MutterSession() = default;
  // The monitors as they were when the session started, in the compositor's order.
  virtual const std::vector<RemoteMonitor>& monitors() const = 0;
  // Why the session is over (the compositor closed it or left the bus), or nothing while it runs.
  // Reads what the bus has brought; called from any thread.
  virtual std::optional<std::string> ended() = 0;

  // Input, sent without waiting for an answer; calls from any thread, delivered in order.
  // x and y are pixels of the stream's own picture.
  virtual void pointer_absolute(const std::string& stream_path, double x, double y) = 0;
  virtual void pointer_button(std::int32_t evdev_button, bool down) = 0;
  // Wheel steps as the compositor counts them: positive is towards the user (scrolling down).
  virtual void pointer_wheel(std::int32_t steps) = 0;
  virtual void keyboard_keycode(std::uint32_t evdev_keycode, bool down) = 0;
};

// The running session of this process, or a new one: remote-desktop session, linked screen cast
// recording every monitor with the cursor as metadata, started, every stream's PipeWire node
// known (waits at most 10 s). The error text says why the screen cannot be shared.
Result<std::shared_ptr<MutterSession>> shared_mutter_session();

}  // namespace bz::cekirdek
