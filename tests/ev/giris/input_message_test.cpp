// The input messages: key table, pointer maths, buttons and wheel, from the text to the event and
// on to the X test extension's requests.

#include "ev/giris/input_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ev/giris/key_codes.h"
#include "ev/giris/pointer_position.h"
#include "ev/giris/xtest_events.h"

namespace bz::giris {
namespace {

struct KeyCase {
  const char* code;
  std::uint8_t scan;
  bool extended;
  std::uint8_t x_keycode;  // evdev + 8
};

// Spot checks across every part of the table, with the X keycodes an evdev keymap gives them.
constexpr KeyCase KEYS[] = {
    {"KeyQ", 0x10, false, 24},         {"KeyP", 0x19, false, 33},
    {"KeyA", 0x1E, false, 38},         {"KeyL", 0x26, false, 46},
    {"KeyZ", 0x2C, false, 52},         {"KeyM", 0x32, false, 58},
    {"Digit1", 0x02, false, 10},       {"Digit9", 0x0A, false, 18},
    {"Digit0", 0x0B, false, 19},       {"F1", 0x3B, false, 67},
    {"F10", 0x44, false, 76},          {"F11", 0x57, false, 95},
    {"F12", 0x58, false, 96},          {"Escape", 0x01, false, 9},
    {"Enter", 0x1C, false, 36},        {"ControlLeft", 0x1D, false, 37},
    {"ControlRight", 0x1D, true, 105}, {"AltLeft", 0x38, false, 64},
    {"AltRight", 0x38, true, 108},     {"ShiftRight", 0x36, false, 62},
    {"Space", 0x39, false, 65},        {"IntlBackslash", 0x56, false, 94},
    {"Home", 0x47, true, 110},         {"ArrowUp", 0x48, true, 111},
    {"PageUp", 0x49, true, 112},       {"ArrowLeft", 0x4B, true, 113},
    {"ArrowRight", 0x4D, true, 114},   {"End", 0x4F, true, 115},
    {"ArrowDown", 0x50, true, 116},    {"PageDown", 0x51, true, 117},
    {"Insert", 0x52, true, 118},       {"Delete", 0x53, true, 119},
    {"MetaLeft", 0x5B, true, 133},     {"MetaRight", 0x5C, true, 134},
    {"ContextMenu", 0x5D, true, 135},
};

TEST(KeyCodes, KnownCodesGiveTheirScanCodeAndXKeycode) {
  for (const KeyCase& k : KEYS) {
    SCOPED_TRACE(k.code);
    const auto scan = scan_code_for(k.code);
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ(*scan, (ScanCode{k.scan, k.extended}));
    EXPECT_EQ(x_keycode_for(*scan), k.x_keycode);
  }
}

TEST(KeyCodes, EveryRecognisedCodeHasAnXKeycodeAndThereAre85) {
  std::vector<std::string> codes;
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Digit") + c);
  for (int n = 1; n <= 12; ++n) codes.push_back("F" + std::to_string(n));
  for (const char* named :
       {"Escape",      "Minus",         "Equal",     "Backspace",   "Tab",
        "BracketLeft", "BracketRight",  "Enter",     "ControlLeft", "ControlRight",
        "Semicolon",   "Quote",         "Backquote", "ShiftLeft",   "Backslash",
        "Comma",       "Period",        "Slash",     "ShiftRight",  "Space",
        "CapsLock",    "Home",          "ArrowUp",   "PageUp",      "ArrowLeft",
        "ArrowRight",  "End",           "ArrowDown", "PageDown",    "Insert",
        "Delete",      "IntlBackslash", "MetaLeft",  "MetaRight",   "ContextMenu",
        "AltLeft",     "AltRight"}) {
    codes.push_back(named);
  }
  ASSERT_EQ(codes.size(), 85u);
  std::vector<std::uint8_t> keycodes;
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    const auto scan = scan_code_for(code);
    ASSERT_TRUE(scan.has_value());
    const auto keycode = x_keycode_for(*scan);
    ASSERT_TRUE(keycode.has_value());
    keycodes.push_back(*keycode);
  }
  std::sort(keycodes.begin(), keycodes.end());
  EXPECT_EQ(std::adjacent_find(keycodes.begin(), keycodes.end()), keycodes.end())
      << "two codes share an X keycode";
}

TEST(KeyCodes, CodesOutsideTheTableAreNoKeys) {
  for (const char* code :
       {"Keya",          "KeyAA",       "Key",   "Key1",        "Digit",   "DigitA",
        "Digit10",       "F0",          "F13",   "F24",         "F01",     "F+1",
        "F-1",           "F 1",         "F1 ",   "F",           "F00012",  "F4294967297",
        "Numpad1",       "NumpadEnter", "Pause", "PrintScreen", "NumLock", "ScrollLock",
        "AudioVolumeUp", "escape",      "",      "KeyÄ"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(scan_code_for(code).has_value());
  }
}

TEST(KeyCodes, ScanCodesWithoutALinuxKeyHaveNoXKeycode) {
  EXPECT_FALSE(x_keycode_for({0x00, false}).has_value());
  EXPECT_FALSE(x_keycode_for({0x59, false}).has_value());
  EXPECT_FALSE(x_keycode_for({0x1E, true}).has_value());  // no E0 variant of A
}

class ParseTest : public ::testing::Test {
 protected:
  std::optional<InputEvent> parse(const std::string& text) {
    return parse_input_event(text, area_);
  }
  void set_area(baglanti::CaptureArea a) { *area_.lock() = a; }

  baglanti::SharedCaptureArea area_{baglanti::CaptureArea{}};
};

TEST_F(ParseTest, KeyDownOnlyForTheValueTrue) {
  const ScanCode a{0x1E, false};
  EXPECT_EQ(parse(R"({"t":"tus","k":"KeyA","d":true})"), InputEvent(KeyEvent{a, true}));
  EXPECT_EQ(parse(R"({"t":"tus","k":"KeyA"})"), InputEvent(KeyEvent{a, false}));
  EXPECT_EQ(parse(R"({"t":"tus","k":"KeyA","d":false})"), InputEvent(KeyEvent{a, false}));
  EXPECT_EQ(parse(R"({"t":"tus","k":"KeyA","d":1})"), InputEvent(KeyEvent{a, false}));
  EXPECT_EQ(parse(R"({"t":"tus","k":"KeyA","d":"true"})"), InputEvent(KeyEvent{a, false}));
  EXPECT_EQ(parse(R"({"d":true,"x":5,"k":"Delete","t":"tus"})"),
            InputEvent(KeyEvent{{0x53, true}, true}));  // member order and extra members
}

TEST_F(ParseTest, BadTextsAndOtherTypesAreNoEvents) {
  for (const char* text : {
           R"({"t":"tus","k":"F13","d":true})",
           R"({"t":"tus","k":"F01","d":true})",
           R"({"t":"tus","k":"keya","d":true})",
           R"({"t":"tus","k":30,"d":true})",
           R"({"t":"tus","d":true})",
           R"({"t":"android","x":0.5,"y":0.5})",
           R"({"t":"Fare","x":0.5,"y":0.5})",
           R"({"t":1,"x":0.5,"y":0.5})",
           R"({"x":0.5,"y":0.5})",
           R"(["fare",0.5,0.5])",
           R"("fare")",
           R"({"t":"fare","x":0.5,"y":0.5} x)",
           R"({"t":"fare","x":0.5,)",
           "",
           "\xff\xfe",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text).has_value());
  }
}

TEST_F(ParseTest, PointerFromZeroToTheLastPixelOfTheArea) {
  set_area({0, 0, 1920, 1080});
  EXPECT_EQ(parse(R"({"t":"fare","x":0,"y":0})"), InputEvent(PointerMove{0, 0}));
  EXPECT_EQ(parse(R"({"t":"fare","x":1,"y":1})"), InputEvent(PointerMove{1919, 1079}));
  EXPECT_EQ(parse(R"({"t":"fare","x":1.0,"y":0.5})"), InputEvent(PointerMove{1919, 539.5}));

  set_area({-1280, 200, 1280, 1024});  // a screen left of and below the primary one
  EXPECT_EQ(parse(R"({"t":"fare","x":0,"y":0})"), InputEvent(PointerMove{-1280, 200}));
  EXPECT_EQ(parse(R"({"t":"fare","x":1,"y":1})"), InputEvent(PointerMove{-1, 1223}));
}

TEST_F(ParseTest, PointerOnAnAreaOfOneOrZeroPixelsStaysOnItsEdge) {
  // The area before capture has set up: 1×1 at the origin.
  EXPECT_EQ(parse(R"({"t":"fare","x":1,"y":0.7})"), InputEvent(PointerMove{0, 0}));
  set_area({30, 40, 0, 0});
  EXPECT_EQ(parse(R"({"t":"fare","x":1,"y":1})"), InputEvent(PointerMove{30, 40}));
}

TEST_F(ParseTest, PointerOutsideZeroToOneOrNotANumberIsDropped) {
  set_area({0, 0, 1920, 1080});
  for (const char* text : {
           R"({"t":"fare","x":1.0000001,"y":0.5})",
           R"({"t":"fare","x":0.5,"y":-0.1})",
           R"({"t":"fare","x":2,"y":0})",
           R"({"t":"fare","x":-1,"y":0})",
           R"({"t":"fare","x":1e400,"y":0})",
           R"({"t":"fare","x":"0.5","y":0.5})",
           R"({"t":"fare","x":null,"y":0.5})",
           R"({"t":"fare","x":0.5})",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text).has_value());
  }
}

TEST_F(ParseTest, ButtonsZeroToTwoWrittenAsPlainIntegers) {
  EXPECT_EQ(parse(R"({"t":"dugme","b":0,"d":true})"),
            InputEvent(ButtonEvent{MouseButton::LEFT, true}));
  EXPECT_EQ(parse(R"({"t":"dugme","b":1})"), InputEvent(ButtonEvent{MouseButton::MIDDLE, false}));
  EXPECT_EQ(parse(R"({"t":"dugme","b":2,"d":true})"),
            InputEvent(ButtonEvent{MouseButton::RIGHT, true}));
  for (const char* text :
       {R"({"t":"dugme","b":3,"d":true})", R"({"t":"dugme","b":-1,"d":true})",
        R"({"t":"dugme","b":-0,"d":true})", R"({"t":"dugme","b":1.0})", R"({"t":"dugme","b":1e0})",
        R"({"t":"dugme","b":"0"})", R"({"t":"dugme","d":true})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text).has_value());
  }
}

TEST_F(ParseTest, WheelStepsFromMinusTenToTenButNotZero) {
  EXPECT_EQ(parse(R"({"t":"teker","dy":3})"), InputEvent(WheelEvent{3}));
  EXPECT_EQ(parse(R"({"t":"teker","dy":-10})"), InputEvent(WheelEvent{-10}));
  EXPECT_EQ(parse(R"({"t":"teker","dy":10})"), InputEvent(WheelEvent{10}));
  for (const char* text :
       {R"({"t":"teker","dy":0})", R"({"t":"teker","dy":-0})", R"({"t":"teker","dy":11})",
        R"({"t":"teker","dy":-11})", R"({"t":"teker","dy":1.5})", R"({"t":"teker","dy":2.0})",
        R"({"t":"teker","dy":1e1})", R"({"t":"teker","dy":18446744073709551617})",
        R"({"t":"teker","dy":-9223372036854775808})", R"({"t":"teker"})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text).has_value());
  }
}

TEST(NormalisedPosition, WholeVirtualDesktopMapsOntoZeroTo65535) {
  const VirtualScreen one{0, 0, 1920, 1080};
  EXPECT_EQ(normalised_position({1919, 1079}, one), (NormalisedPosition{65535, 65535}));
  EXPECT_EQ(normalised_position({0, 0}, one), (NormalisedPosition{0, 0}));
  // 959.5 × 65535 / 1919 = 32767.5 exactly: half away from zero.
  EXPECT_EQ(normalised_position({959.5, 0}, one).dx, 32768);

  // Two screens side by side, the second left of the primary.
  const VirtualScreen two{-1920, 0, 3840, 1080};
  EXPECT_EQ(normalised_position({-1920, 0}, two).dx, 0);
  EXPECT_EQ(normalised_position({1919, 0}, two).dx, 65535);
  EXPECT_EQ(normalised_position({-2000, 0}, two).dx, -1366);  // left of the desktop: negative
}

TEST(NormalisedPosition, TinyDesktopsAndExtremesSaturate) {
  // A width below 3 counts as 2 (divide by 1).
  EXPECT_EQ(normalised_position({1, 1}, {0, 0, 0, 1}), (NormalisedPosition{65535, 65535}));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(normalised_position({inf, -inf}, {0, 0, 1920, 1080}),
            (NormalisedPosition{std::numeric_limits<std::int32_t>::max(),
                                std::numeric_limits<std::int32_t>::min()}));
  EXPECT_EQ(normalised_position({nan, 4e9}, {0, 0, 1920, 1080}),
            (NormalisedPosition{0, std::numeric_limits<std::int32_t>::max()}));
}

TEST(XTestRequests, KeysButtonsAndPointer) {
  using T = XFakeType;
  EXPECT_EQ(xtest_requests(KeyEvent{{0x1E, false}, true}),
            (std::vector<XFakeInput>{{T::KEY_PRESS, 38}}));
  EXPECT_EQ(xtest_requests(KeyEvent{{0x1D, true}, false}),
            (std::vector<XFakeInput>{{T::KEY_RELEASE, 105}}));
  EXPECT_TRUE(xtest_requests(KeyEvent{{0x7F, false}, true}).empty());

  EXPECT_EQ(xtest_requests(ButtonEvent{MouseButton::LEFT, true}),
            (std::vector<XFakeInput>{{T::BUTTON_PRESS, 1}}));
  EXPECT_EQ(xtest_requests(ButtonEvent{MouseButton::MIDDLE, false}),
            (std::vector<XFakeInput>{{T::BUTTON_RELEASE, 2}}));
  EXPECT_EQ(xtest_requests(ButtonEvent{MouseButton::RIGHT, true}),
            (std::vector<XFakeInput>{{T::BUTTON_PRESS, 3}}));

  // Root pixels: rounded half away from zero, kept inside 16 bits.
  EXPECT_EQ(xtest_requests(PointerMove{1919, 1079}),
            (std::vector<XFakeInput>{{T::MOTION_NOTIFY, 0, 1919, 1079}}));
  EXPECT_EQ(xtest_requests(PointerMove{199.5, -0.5}),
            (std::vector<XFakeInput>{{T::MOTION_NOTIFY, 0, 200, -1}}));
  EXPECT_EQ(xtest_requests(PointerMove{70000, -70000}),
            (std::vector<XFakeInput>{{T::MOTION_NOTIFY, 0, 32767, -32768}}));
}

TEST(XTestRequests, WheelIsOneClickOfButtonFourOrFivePerStep) {
  using T = XFakeType;
  EXPECT_EQ(xtest_requests(WheelEvent{2}), (std::vector<XFakeInput>{{T::BUTTON_PRESS, 4},
                                                                    {T::BUTTON_RELEASE, 4},
                                                                    {T::BUTTON_PRESS, 4},
                                                                    {T::BUTTON_RELEASE, 4}}));
  EXPECT_EQ(xtest_requests(WheelEvent{-1}),
            (std::vector<XFakeInput>{{T::BUTTON_PRESS, 5}, {T::BUTTON_RELEASE, 5}}));
  EXPECT_EQ(xtest_requests(WheelEvent{-10}).size(), 20u);
}

}  // namespace
}  // namespace bz::giris
