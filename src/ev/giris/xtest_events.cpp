#include "ev/giris/xtest_events.h"

#include <cstdlib>
#include <type_traits>

#include "ev/giris/key_codes.h"
#include "ev/giris/pointer_position.h"

namespace bz::giris {
namespace {

std::uint8_t x_button(MouseButton button) {
  switch (button) {
    case MouseButton::LEFT:
      return 1;
    case MouseButton::MIDDLE:
      return 2;
    case MouseButton::RIGHT:
      return 3;
  }
  return 1;
}

}  // namespace

std::vector<XFakeInput> xtest_requests(const InputEvent& event) {
  std::vector<XFakeInput> out;
  std::visit(
      [&out](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, KeyEvent>) {
          if (const auto keycode = x_keycode_for(e.key)) {
            out.push_back({e.down ? XFakeType::KEY_PRESS : XFakeType::KEY_RELEASE, *keycode});
          }
        } else if constexpr (std::is_same_v<E, PointerMove>) {
          const RootPixel at = root_pixel(e);
          out.push_back({XFakeType::MOTION_NOTIFY, 0, at.x, at.y});
        } else if constexpr (std::is_same_v<E, ButtonEvent>) {
          out.push_back(
              {e.down ? XFakeType::BUTTON_PRESS : XFakeType::BUTTON_RELEASE, x_button(e.button)});
        } else {
          static_assert(std::is_same_v<E, WheelEvent>);
          const std::uint8_t button = e.steps > 0 ? X_WHEEL_AWAY : X_WHEEL_TOWARDS;
          for (int i = 0; i < std::abs(e.steps); ++i) {
            out.push_back({XFakeType::BUTTON_PRESS, button});
            out.push_back({XFakeType::BUTTON_RELEASE, button});
          }
        }
      },
      event);
  return out;
}

}  // namespace bz::giris
