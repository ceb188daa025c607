#pragma once
// One technician input event, as the injection logic hands it to a backend. Keys are named by
// their PC set-1 scan code (what the Windows backend sends as is and the X backend maps to a
// keycode), pointer positions in virtual-desktop (X root window) pixels.

#include <cstdint>
#include <variant>

namespace bz::giris {

// A set-1 scan code; `extended` is the E0 prefix (right Ctrl, arrows, Delete, …).
struct ScanCode {
  std::uint8_t code = 0;
  bool extended = false;

  bool operator==(const ScanCode&) const = default;
  auto operator<=>(const ScanCode&) const = default;
};

struct KeyEvent {
  ScanCode key;
  bool down = false;

  bool operator==(const KeyEvent&) const = default;
};

// Absolute move; fractional pixels, so each backend rounds (or normalises) once.
struct PointerMove {
  double x = 0;
  double y = 0;

  bool operator==(const PointerMove&) const = default;
};

enum class MouseButton : std::uint8_t { LEFT, MIDDLE, RIGHT };

// Acts at the current pointer position.
struct ButtonEvent {
  MouseButton button = MouseButton::LEFT;
  bool down = false;

  bool operator==(const ButtonEvent&) const = default;
};

// Wheel steps, -10…10 and never 0; positive is away from the user.
struct WheelEvent {
  int steps = 0;

  bool operator==(const WheelEvent&) const = default;
};

using InputEvent = std::variant<KeyEvent, PointerMove, ButtonEvent, WheelEvent>;

}  // namespace bz::giris
