#include "ev/giris/mutter_events.h"

#include <algorithm>
#include <limits>

#include "ev/giris/key_codes.h"
#include "ev/masaustu/remote_input.h"

namespace bz::giris {
namespace {

// X keycodes on an evdev server are the Linux input codes plus 8.
constexpr std::uint32_t X_KEYCODE_OFFSET = 8;

std::optional<MutterCall> pointer_call(const PointerMove& move,
                                       std::span<const masaustu::RemoteMonitor> monitors) {
  std::optional<MutterPointer> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const baglanti::ScreenEntry& s = monitors[i].screen;
    const double right = s.left + static_cast<double>(s.width) - 1;
    const double bottom = s.top + static_cast<double>(s.height) - 1;
    const double x = std::clamp(move.x, static_cast<double>(s.left), right);
    const double y = std::clamp(move.y, static_cast<double>(s.top), bottom);
    const double distance = (x - move.x) * (x - move.x) + (y - move.y) * (y - move.y);
    if (distance < best_distance) {
      best_distance = distance;
      // The stream counts its own pixels: more of them than layout pixels on a scaled monitor.
      const auto& m = monitors[i];
      const double sx = m.stream_width == 0 || s.width == 0 ? 1.0 : double(m.stream_width) / s.width;
      const double sy =
          m.stream_height == 0 || s.height == 0 ? 1.0 : double(m.stream_height) / s.height;
      best = MutterPointer{i, (x - s.left) * sx, (y - s.top) * sy};
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace

std::optional<MutterCall> mutter_call(const InputEvent& event,
                                      std::span<const masaustu::RemoteMonitor> monitors) {
  if (const auto* move = std::get_if<PointerMove>(&event)) return pointer_call(*move, monitors);
  if (const auto* button = std::get_if<ButtonEvent>(&event)) {
    std::int32_t code = masaustu::EVDEV_BUTTON_LEFT;
    if (button->button == MouseButton::RIGHT) code = masaustu::EVDEV_BUTTON_RIGHT;
    if (button->button == MouseButton::MIDDLE) code = masaustu::EVDEV_BUTTON_MIDDLE;
    return MutterButton{code, button->down};
  }
  if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
    // Ours counts away from the user; the compositor's scroll axis grows towards the user.
    return MutterWheel{-wheel->steps};
  }
  const auto& key = std::get<KeyEvent>(event);
  const auto keycode = x_keycode_for(key.key);
  if (!keycode || *keycode < X_KEYCODE_OFFSET) return std::nullopt;
  return MutterKey{*keycode - X_KEYCODE_OFFSET, key.down};
}

}  // namespace bz::giris
