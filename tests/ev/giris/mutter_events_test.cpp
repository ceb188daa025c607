#include "ev/giris/mutter_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "ev/giris/key_codes.h"

namespace bz::giris {
namespace {

using masaustu::RemoteMonitor;

RemoteMonitor monitor(std::int32_t left, std::int32_t top, std::uint32_t w, std::uint32_t h) {
  RemoteMonitor m;
  m.screen.left = left;
  m.screen.top = top;
  m.screen.width = w;
  m.screen.height = h;
  return m;
}

TEST(MutterEvents, PointerGoesToTheMonitorUnderItInThatStreamsPixels) {
  // Two monitors side by side, the second lower and at an offset.
  const std::vector<RemoteMonitor> monitors{monitor(0, 0, 1280, 720), monitor(1280, 100, 800, 600)};
  struct Case {
    double x, y;
    MutterPointer expected;
  };
  const Case cases[] = {
      {640, 360, {0, 640, 360}},
      {1279.5, 719, {0, 1279, 719}},    // held inside the last pixel
      {1280, 100, {1, 0, 0}},           // the second monitor's first pixel
      {1500.25, 400.5, {1, 220.25, 300.5}},
      {-50, -50, {0, 0, 0}},            // outside: the nearest monitor's edge
      {3000, 650, {1, 799, 550}},
      {1300, 20, {0, 1279, 20}},        // right of the first, above the second: nearer the first
  };
  for (const Case& c : cases) {
    const auto call = mutter_call(PointerMove{c.x, c.y}, monitors);
    ASSERT_TRUE(call.has_value()) << c.x << "," << c.y;
    EXPECT_EQ(std::get<MutterPointer>(*call), c.expected) << c.x << "," << c.y;
  }
  EXPECT_FALSE(mutter_call(PointerMove{1, 1}, {}).has_value());
}

TEST(MutterEvents, AScaledMonitorsStreamCountsItsOwnPixels) {
  // A monitor at scale 2 in a logical layout: 1280×800 layout pixels right of a plain one, its
  // stream 2560×1600; the plain one's stream says nothing of its size (the layout's, then).
  auto scaled = monitor(1920, 0, 1280, 800);
  scaled.stream_width = 2560;
  scaled.stream_height = 1600;
  const std::vector<RemoteMonitor> monitors{monitor(0, 0, 1920, 1080), scaled};
  struct Case {
    double x, y;
    MutterPointer expected;
  };
  const Case cases[] = {
      {1920, 0, {1, 0, 0}},
      {1920 + 640, 400, {1, 1280, 800}},
      {1920 + 1279, 799, {1, 2558, 1598}},
      {100.5, 50, {0, 100.5, 50}},
  };
  for (const Case& c : cases) {
    const auto call = mutter_call(PointerMove{c.x, c.y}, monitors);
    ASSERT_TRUE(call.has_value()) << c.x << "," << c.y;
    EXPECT_EQ(std::get<MutterPointer>(*call), c.expected) << c.x << "," << c.y;
  }
}

TEST(MutterEvents, ButtonsWheelAndKeysUseTheCompositorsCodes) {
  const std::vector<RemoteMonitor> none;
  EXPECT_EQ(std::get<MutterButton>(*mutter_call(ButtonEvent{MouseButton::LEFT, true}, none)),
            (MutterButton{0x110, true}));
  EXPECT_EQ(std::get<MutterButton>(*mutter_call(ButtonEvent{MouseButton::RIGHT, false}, none)),
            (MutterButton{0x111, false}));
  EXPECT_EQ(std::get<MutterButton>(*mutter_call(ButtonEvent{MouseButton::MIDDLE, true}, none)),
            (MutterButton{0x112, true}));
  // Away from the user is scrolling up, which the compositor counts negative.
  EXPECT_EQ(std::get<MutterWheel>(*mutter_call(WheelEvent{3}, none)), (MutterWheel{-3}));
  EXPECT_EQ(std::get<MutterWheel>(*mutter_call(WheelEvent{-1}, none)), (MutterWheel{1}));
  // Keys by their evdev code, whatever the layout: KEY_A is 30, KEY_SEMICOLON 39 (Turkish "ş"),
  // KEY_RIGHTCTRL 97, KEY_LEFT 105.
  struct Key {
    const char* code;
    std::uint32_t evdev;
  };
  for (const Key& k : {Key{"KeyA", 30}, Key{"Semicolon", 39}, Key{"ControlRight", 97},
                       Key{"ArrowLeft", 105}}) {
    const auto scan = scan_code_for(k.code);
    ASSERT_TRUE(scan.has_value()) << k.code;
    EXPECT_EQ(std::get<MutterKey>(*mutter_call(KeyEvent{*scan, true}, none)),
              (MutterKey{k.evdev, true}))
        << k.code;
  }
  EXPECT_FALSE(mutter_call(KeyEvent{ScanCode{0x7f, true}, true}, none).has_value());
}

}  // namespace
}  // namespace bz::giris
