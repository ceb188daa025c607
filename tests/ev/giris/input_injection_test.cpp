// The input thread's rules around parsing: payload size and rate admission, the input desktop
// re-check, letting go of a key the technician's release has not reached in time, and letting go
// of what is still pressed at the end.

#include "ev/giris/input_injection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input_fakes.h"
#include "manual_clock.h"
#include "scripted_input_desktop.h"

namespace bz::giris {
namespace {

using namespace std::chrono_literals;
using bz::testing::ManualClock;
using bz::testing::ScriptedInputDesktop;
using testing::RecordingSink;

// A valid "tus" text of exactly `size` bytes, padded with an ignored member.
std::string key_text_of_size(std::size_t size) {
  const std::string head = R"({"t":"tus","k":"KeyA","d":true,"p":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

const std::string MOVE = R"({"t":"fare","x":0.5,"y":0.5})";

std::string key(const std::string& code, bool down) {
  return R"({"t":"tus","k":")" + code + R"(","d":)" + (down ? "true" : "false") + "}";
}

constexpr ScanCode KEY_A{0x1E, false};
constexpr ScanCode KEY_B{0x30, false};
constexpr ScanCode SHIFT_LEFT{0x2A, false};

class InjectionTest : public ::testing::Test {
 protected:
  RecordingSink sink_;
  ScriptedInputDesktop desktop_;
  ManualClock clock_;
  std::shared_ptr<baglanti::SharedCaptureArea> area_ =
      std::make_shared<baglanti::SharedCaptureArea>(baglanti::CaptureArea{0, 0, 101, 201});
};

TEST_F(InjectionTest, PayloadsOfUpTo256BytesAreHandledLongerOnesDropped) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  ASSERT_EQ(key_text_of_size(256).size(), 256u);
  injection.handle(key_text_of_size(257));
  EXPECT_TRUE(sink_.events.empty());
  injection.handle(key_text_of_size(256));
  EXPECT_EQ(sink_.events, (std::vector<InputEvent>{KeyEvent{{0x1E, false}, true}}));
}

TEST_F(InjectionTest, FourHundredEventsPerWindowTheRestDroppedUntilTheNextWindow) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  // 450 events within half a second.
  for (int i = 0; i < 450; ++i) {
    injection.handle(MOVE);
    if (i % 9 == 8) clock_.advance(10ms);
  }
  EXPECT_EQ(sink_.events.size(), 400u);
  EXPECT_EQ(sink_.events.back(), InputEvent(PointerMove{50, 100}));

  clock_.advance(499ms);  // 999 ms after the window began: still closed
  injection.handle(MOVE);
  EXPECT_EQ(sink_.events.size(), 400u);
  clock_.advance(1ms);  // one whole second: a new window
  injection.handle(MOVE);
  EXPECT_EQ(sink_.events.size(), 401u);
  for (int i = 0; i < 450; ++i) injection.handle(MOVE);
  EXPECT_EQ(sink_.events.size(), 800u);
}

// Past the 400 events of a window the release of a key or button still down goes through, as
// dropped it would leave the key held on this computer until the channel ends; anything else, a
// release of what is not held included, is dropped as before.
TEST_F(InjectionTest, PastTheRateLimitOnlyTheReleaseOfWhatIsHeldGoesThrough) {
  const std::string left_down = R"({"t":"dugme","b":0,"d":true})";
  const std::string left_up = R"({"t":"dugme","b":0,"d":false})";
  const struct Case {
    const char* name;
    std::vector<std::string> before;  // within the window, before the 1,000 moves
    std::vector<std::string> after;   // after them, past the limit
    std::vector<InputEvent> injected_after;
  } cases[] = {
      {"Shift down, 1,000 moves, Shift up",
       {key("ShiftLeft", true)},
       {key("ShiftLeft", false)},
       {KeyEvent{SHIFT_LEFT, false}}},
      {"the left button held through a drag",
       {left_down},
       {left_up},
       {ButtonEvent{MouseButton::LEFT, false}}},
      {"a release written without \"d\", of a key typed with Ctrl",
       {key("ControlRight", true), key("KeyA", true)},
       {R"({"t":"tus","k":"ControlRight"})", key("KeyA", false)},
       {KeyEvent{{0x1D, true}, false}, KeyEvent{KEY_A, false}}},
      {"only the first of two releases of one key",
       {key("ShiftLeft", true)},
       {key("ShiftLeft", false), key("ShiftLeft", false)},
       {KeyEvent{SHIFT_LEFT, false}}},
      {"releases of what is not held, presses and moves stay dropped",
       {key("ShiftLeft", true)},
       {key("ShiftRight", false), R"({"t":"dugme","b":2})", key("KeyB", true), left_down, MOVE,
        R"({"t":"teker","dy":1})"},
       {}},
      {"with nothing held, a release is dropped", {}, {key("ShiftLeft", false), left_up}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    InputInjection injection(sink, desktop_, area_, clock_);
    for (const std::string& text : c.before) injection.handle(text);
    for (int i = 0; i < 1000; ++i) injection.handle(MOVE);
    for (const std::string& text : c.after) injection.handle(text);
    ASSERT_GE(sink.events.size(), MAX_EVENTS_PER_WINDOW);
    EXPECT_EQ(
        std::vector<InputEvent>(sink.events.begin() + MAX_EVENTS_PER_WINDOW, sink.events.end()),
        c.injected_after);
  }
}

TEST_F(InjectionTest, RefusedTextsDoNotCountTowardsTheLimit) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  for (int i = 0; i < 400; ++i) {
    injection.handle(R"({"t":"android","x":1})");
    injection.handle(R"({"t":"tus","k":"F13","d":true})");
    injection.handle(key_text_of_size(300));
  }
  injection.handle(MOVE);
  EXPECT_EQ(sink_.events, (std::vector<InputEvent>{PointerMove{50, 100}}));
}

TEST_F(InjectionTest, PositionUsesTheAreaAsItIsWhenTheEventIsHandled) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  injection.handle(R"({"t":"fare","x":1,"y":1})");
  *area_->lock() = baglanti::CaptureArea{1920, -100, 1280, 1024};
  injection.handle(R"({"t":"fare","x":1,"y":0})");
  EXPECT_EQ(sink_.events,
            (std::vector<InputEvent>{PointerMove{100, 200}, PointerMove{3199, -100}}));
}

TEST_F(InjectionTest, TheDesktopIsCheckedOnlyOnAMessageMoreThan250msAfterTheLastCheck) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  EXPECT_EQ(desktop_.switches, 1);
  EXPECT_EQ(injection.desktop_name(), "Default");

  desktop_.name = "winlogon";  // the computer was locked
  clock_.advance(250ms);
  injection.handle(MOVE);
  EXPECT_EQ(desktop_.name_reads, 0);  // exactly 250 ms: not yet

  clock_.advance(1ms);
  injection.handle(MOVE);
  EXPECT_EQ(desktop_.name_reads, 1);
  EXPECT_EQ(desktop_.switches, 2);
  EXPECT_EQ(injection.desktop_name(), "winlogon");
  EXPECT_EQ(sink_.events.size(), 2u);  // the message after the switch is still injected

  clock_.advance(1s);  // same desktop: read, no switch
  injection.handle(MOVE);
  EXPECT_EQ(desktop_.name_reads, 2);
  EXPECT_EQ(desktop_.switches, 2);
}

TEST_F(InjectionTest, AFailedSwitchIsTriedAgainAtTheNextCheck) {
  desktop_.switch_fails = true;
  InputInjection injection(sink_, desktop_, area_, clock_);
  EXPECT_FALSE(injection.desktop_name().has_value());

  clock_.advance(300ms);
  injection.handle(MOVE);
  EXPECT_EQ(desktop_.switches, 2);
  EXPECT_FALSE(injection.desktop_name().has_value());

  desktop_.switch_fails = false;
  clock_.advance(300ms);
  injection.handle(MOVE);
  EXPECT_EQ(desktop_.switches, 3);
  EXPECT_EQ(injection.desktop_name(), "Default");

  desktop_.name.reset();  // the input desktop cannot be opened: stay
  clock_.advance(300ms);
  injection.handle(MOVE);
  EXPECT_EQ(desktop_.switches, 3);
  EXPECT_EQ(injection.desktop_name(), "Default");
  EXPECT_EQ(sink_.events.size(), 3u);
}

TEST_F(InjectionTest, KeysAndButtonsStillDownAreReleasedAtTheEnd) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  injection.handle(R"({"t":"tus","k":"ShiftLeft","d":true})");
  injection.handle(R"({"t":"tus","k":"ControlRight","d":true})");
  injection.handle(R"({"t":"tus","k":"KeyA","d":true})");
  injection.handle(R"({"t":"tus","k":"KeyA","d":false})");
  injection.handle(R"({"t":"dugme","b":2,"d":true})");
  injection.handle(R"({"t":"dugme","b":0,"d":true})");
  injection.handle(R"({"t":"dugme","b":0})");
  sink_.events.clear();

  injection.release_held();
  EXPECT_EQ(sink_.events,
            (std::vector<InputEvent>{KeyEvent{{0x1D, true}, false}, KeyEvent{{0x2A, false}, false},
                                     ButtonEvent{MouseButton::RIGHT, false}}));
  sink_.events.clear();
  injection.release_held();  // nothing twice
  EXPECT_TRUE(sink_.events.empty());
}

// A release held up behind a lost packet arrives 1.8 s after its press, in the same moment as the
// next press: the key is let go here once it has gone 400 ms without a press, and the late
// release sends nothing.
TEST_F(InjectionTest, AKeyIsLetGoAfterTheMarginAndItsLateReleaseSendsNothing) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  EXPECT_EQ(injection.next_release(), std::nullopt);
  const Instant pressed = clock_.now();
  injection.handle(key("KeyA", true));
  EXPECT_EQ(injection.next_release(), pressed + EARLY_RELEASE_AFTER);

  clock_.advance(EARLY_RELEASE_AFTER - 1ms);
  injection.release_due();
  EXPECT_EQ(sink_.events, (std::vector<InputEvent>{KeyEvent{KEY_A, true}}));
  clock_.advance(1ms);
  injection.release_due();
  EXPECT_EQ(sink_.events,
            (std::vector<InputEvent>{KeyEvent{KEY_A, true}, KeyEvent{KEY_A, false}}));
  EXPECT_EQ(injection.next_release(), std::nullopt);

  clock_.advance(1800ms - EARLY_RELEASE_AFTER);
  injection.handle(key("KeyA", false));
  injection.handle(key("KeyB", true));
  // Pressed again after being let go, the key is the technician's again: its release is sent.
  injection.handle(key("KeyA", true));
  injection.handle(key("KeyA", false));
  EXPECT_EQ(sink_.events, (std::vector<InputEvent>{KeyEvent{KEY_A, true}, KeyEvent{KEY_A, false},
                                                   KeyEvent{KEY_B, true}, KeyEvent{KEY_A, true},
                                                   KeyEvent{KEY_A, false}}));
  // B, still held, is let go at the end, A is not let go twice.
  sink_.events.clear();
  injection.release_held();
  EXPECT_EQ(sink_.events, (std::vector<InputEvent>{KeyEvent{KEY_B, false}}));
}

// A thread too busy to wake on time still lets the key go before it injects the next payload.
TEST_F(InjectionTest, AKeyDueForReleaseIsLetGoBeforeTheNextPayload) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  injection.handle(key("KeyA", true));
  clock_.advance(1800ms);
  injection.handle(key("KeyB", true));
  injection.handle(key("KeyA", false));
  EXPECT_EQ(sink_.events, (std::vector<InputEvent>{KeyEvent{KEY_A, true}, KeyEvent{KEY_A, false},
                                                   KeyEvent{KEY_B, true}}));
}

// While the technician holds a key, the page sends the browser's repeated keydowns (every 33 ms
// here): each keeps the key held, which ends with the technician's release alone.
TEST_F(InjectionTest, RepeatedPressesKeepAKeyHeldUntilItsRelease) {
  InputInjection injection(sink_, desktop_, area_, clock_);
  injection.handle(key("KeyA", true));
  clock_.advance(EARLY_RELEASE_AFTER - 1ms);  // a repeat delay just below the margin
  injection.release_due();
  for (int i = 0; i < 60; ++i) {
    injection.handle(key("KeyA", true));
    EXPECT_EQ(injection.next_release(), clock_.now() + EARLY_RELEASE_AFTER);
    clock_.advance(33ms);
    injection.release_due();
  }
  std::vector<InputEvent> expected(61, KeyEvent{KEY_A, true});
  EXPECT_EQ(sink_.events, expected);
  injection.handle(key("KeyA", false));
  expected.push_back(KeyEvent{KEY_A, false});
  EXPECT_EQ(sink_.events, expected);
  EXPECT_EQ(injection.next_release(), std::nullopt);
}

// Modifiers do not repeat and are often held for seconds: never let go early, while a key typed
// with one is.
TEST_F(InjectionTest, ModifiersAreNeverLetGoEarly) {
  const std::vector<std::pair<std::string, ScanCode>> modifiers = {
      {"ShiftLeft", {0x2A, false}},  {"ShiftRight", {0x36, false}}, {"ControlLeft", {0x1D, false}},
      {"ControlRight", {0x1D, true}}, {"AltLeft", {0x38, false}},   {"AltRight", {0x38, true}},
      {"MetaLeft", {0x5B, true}},    {"MetaRight", {0x5C, true}}};
  for (const auto& [code, scan] : modifiers) {
    SCOPED_TRACE(code);
    RecordingSink sink;
    InputInjection injection(sink, desktop_, area_, clock_);
    injection.handle(key(code, true));
    EXPECT_EQ(injection.next_release(), std::nullopt);
    clock_.advance(5s);
    injection.release_due();
    injection.handle(key(code, false));
    EXPECT_EQ(sink.events, (std::vector<InputEvent>{KeyEvent{scan, true}, KeyEvent{scan, false}}));
  }

  InputInjection injection(sink_, desktop_, area_, clock_);
  injection.handle(key("ShiftLeft", true));
  injection.handle(key("KeyA", true));
  clock_.advance(2s);
  injection.release_due();
  injection.handle(key("KeyA", false));
  injection.handle(key("ShiftLeft", false));
  EXPECT_EQ(sink_.events,
            (std::vector<InputEvent>{KeyEvent{SHIFT_LEFT, true}, KeyEvent{KEY_A, true},
                                     KeyEvent{KEY_A, false}, KeyEvent{SHIFT_LEFT, false}}));
}

}  // namespace
}  // namespace bz::giris
