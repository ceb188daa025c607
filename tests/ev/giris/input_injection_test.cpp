// The input thread's rules around parsing: payload size and rate admission, the input desktop
// re-check, and letting go of what is still pressed at the end.

#include "ev/giris/input_injection.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace bz::giris
