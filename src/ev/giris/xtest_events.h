#pragma once
// An input event as the X test extension's fake-input requests that inject it. Pure, so the
// mapping is tested without a server; input_sink_xtest_linux.cpp sends the requests.

#include <cstdint>
#include <vector>

#include "ev/giris/input_events.h"

namespace bz::giris {

// The core event codes that a fake-input request carries (X protocol numbers).
enum class XFakeType : std::uint8_t {
  KEY_PRESS = 2,
  KEY_RELEASE = 3,
  BUTTON_PRESS = 4,
  BUTTON_RELEASE = 5,
  MOTION_NOTIFY = 6,
};

// detail: the keycode or button; x and y: the root pixel of an absolute motion.
struct XFakeInput {
  XFakeType type = XFakeType::MOTION_NOTIFY;
  std::uint8_t detail = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;

  bool operator==(const XFakeInput&) const = default;
};

// X pointer buttons: 1 left, 2 middle, 3 right; the wheel is button 4 (away from the user) and
// 5 (towards), one press and release per step.
inline constexpr std::uint8_t X_WHEEL_AWAY = 4;
inline constexpr std::uint8_t X_WHEEL_TOWARDS = 5;

// The requests for one event, in order; none for a key without an X keycode.
std::vector<XFakeInput> xtest_requests(const InputEvent& event);

}  // namespace bz::giris
