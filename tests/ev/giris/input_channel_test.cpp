// `input_channel` and the input thread's life: bounded sending that never blocks, the end once
// the sender is gone, a thread that keeps draining when the display takes no input, one that
// lets go of a held key while no payload comes, and one told to let go of everything held.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ev/giris/input_injection.h"
#include "ev/giris/input_injector.h"
#include "ev/giris/input_post.h"
#include "ev/giris/input_sink.h"
#include "scripted_input_desktop.h"

namespace bz::giris {
namespace {

using namespace std::chrono_literals;

TEST(InputChannel, AFullChannelDropsAndTakesAgainOnceThereIsRoom) {
  auto [sender, receiver] = make_input_channel(3);
  EXPECT_TRUE(sender.try_send("a"));
  EXPECT_TRUE(sender.try_send("b"));
  EXPECT_TRUE(sender.try_send("c"));
  EXPECT_FALSE(sender.try_send("d"));
  EXPECT_EQ(receiver.receive(), "a");
  EXPECT_TRUE(sender.try_send("e"));
  EXPECT_FALSE(sender.try_send("f"));
  EXPECT_EQ(receiver.receive(), "b");
  EXPECT_EQ(receiver.receive(), "c");
  EXPECT_EQ(receiver.receive(), "e");
}

TEST(InputChannel, TheReceiverGetsTheBufferThenNothingOnceTheSenderIsGone) {
  auto [sender, receiver] = make_input_channel();
  auto taken = std::async(std::launch::async, [r = std::move(receiver)]() mutable {
    std::vector<std::string> got;
    while (auto payload = r.receive()) got.push_back(*payload);
    return got;
  });
  {
    InputSender moved = std::move(sender);  // the moved-from end no longer holds the channel
    EXPECT_TRUE(moved.try_send("1"));
    EXPECT_TRUE(moved.try_send(std::string("\x00\xff", 2)));  // bytes, unchecked
  }
  ASSERT_EQ(taken.wait_for(10s), std::future_status::ready) << "receiver still waiting";
  EXPECT_EQ(taken.get(), (std::vector<std::string>{"1", std::string("\x00\xff", 2)}));
  EXPECT_FALSE(sender.try_send("late"));
}

TEST(InputChannel, SendingToAGoneReceiverFails) {
  auto [sender, receiver] = make_input_channel();
  EXPECT_TRUE(sender.try_send("x"));
  { InputReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender.try_send("y"));
}

// Without a display the thread cannot inject, yet it takes every payload and ends with its
// channel.
TEST(InputInjectorThread, WithoutADisplayItDrainsTheChannelAndEnds) {
  ::unsetenv("DISPLAY");
  auto [sender, receiver] = make_input_channel(4);
  auto area = std::make_shared<baglanti::SharedCaptureArea>(baglanti::CaptureArea{});
  std::thread thread(input_injector, std::move(receiver), area, open_xtest_input_sink);
  int sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (sent < 50 && std::chrono::steady_clock::now() < deadline) {
    if (sender.try_send(R"({"t":"fare","x":0,"y":0})"))
      ++sent;
    else
      std::this_thread::yield();
  }
  EXPECT_EQ(sent, 50) << "the thread stopped taking payloads";
  { InputSender done = std::move(sender); }
  thread.join();
  EXPECT_EQ(area.use_count(), 1) << "the thread kept the capture area";
}

// Records each event with the clock's time; read by the test while the thread injects.
class TimedSink final : public InputSink {
 public:
  explicit TimedSink(const Clock& clock) : clock_(clock) {}
  void inject(const InputEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(clock_.now(), event);
  }
  std::vector<std::pair<Instant, InputEvent>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool wait_for_count(std::size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (events().size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::pair<Instant, InputEvent>> events_;
};

// The release of a pressed key is held up (a lost packet on the technician's ordered channel):
// with no payload coming in, the thread lets the key go itself once the margin has passed, and
// the release that comes later sends nothing.
TEST(InputInjectorThread, LetsGoOfAHeldKeyWhileNoPayloadComes) {
  SteadyClock clock;
  TimedSink sink(clock);
  bz::testing::ScriptedInputDesktop desktop;
  auto area = std::make_shared<baglanti::SharedCaptureArea>(baglanti::CaptureArea{0, 0, 100, 100});
  InputInjection injection(sink, desktop, area, clock);
  auto [sender, receiver] = make_input_channel();
  std::thread thread([&, r = std::move(receiver)]() mutable {
    run_input_injection(r, injection, clock);
  });
  const Instant sent = clock.now();
  ASSERT_TRUE(sender.try_send(R"({"t":"tus","k":"KeyA","d":true})"));
  const bool released = sink.wait_for_count(2);
  EXPECT_TRUE(released) << "no release within 10 s while the technician's release was on its way";
  if (released) {
    EXPECT_GE(sink.events()[1].first - sent, EARLY_RELEASE_AFTER) << "let go before the margin";
  }
  ASSERT_TRUE(sender.try_send(R"({"t":"tus","k":"KeyA","d":false})"));  // the late release
  ASSERT_TRUE(sender.try_send(R"({"t":"tus","k":"KeyB","d":true})"));
  ASSERT_TRUE(sender.try_send(R"({"t":"tus","k":"KeyB","d":false})"));
  { InputSender done = std::move(sender); }
  thread.join();
  std::vector<InputEvent> events;
  for (const auto& [at, event] : sink.events()) events.push_back(event);
  const ScanCode a{0x1E, false};
  const ScanCode b{0x30, false};
  EXPECT_EQ(events, (std::vector<InputEvent>{KeyEvent{a, true}, KeyEvent{a, false},
                                             KeyEvent{b, true}, KeyEvent{b, false}}));
}

// The connection takes the technician's link as lost: the let-go reaches the thread even through
// a full channel, after the payloads that came before it, and lets go of every key and button
// held; what the technician presses afterwards is held again, until the channel's end.
TEST(InputInjectorThread, ALetGoComesAfterWhatCameBeforeItAndLaterPressesHoldAgain) {
  SteadyClock clock;
  TimedSink sink(clock);
  bz::testing::ScriptedInputDesktop desktop;
  auto area = std::make_shared<baglanti::SharedCaptureArea>(baglanti::CaptureArea{0, 0, 100, 100});
  InputInjection injection(sink, desktop, area, clock);
  auto [sender, receiver] = make_input_channel(2);
  auto post = std::make_shared<InputPost>(std::move(sender));
  EXPECT_FALSE(post->post(""));  // no input message, and no let-go either
  ASSERT_TRUE(post->post(R"({"t":"tus","k":"ControlLeft","d":true})"));
  ASSERT_TRUE(post->post(R"({"t":"dugme","b":0,"d":true})"));
  EXPECT_FALSE(post->post(R"({"t":"fare","x":0,"y":0})"));  // full
  baglanti::HeldInputs held;
  held.add(post);
  held.let_go_of_held();  // past the full channel
  std::thread thread([&, r = std::move(receiver)]() mutable {
    run_input_injection(r, injection, clock);
    injection.release_held();  // as the thread's body does at the end
  });
  EXPECT_TRUE(sink.wait_for_count(4)) << "the let-go was not taken";
  EXPECT_TRUE(post->post(R"({"t":"tus","k":"ControlLeft","d":true})"));
  post->close();
  thread.join();
  EXPECT_FALSE(post->post(R"({"t":"tus","k":"ControlLeft"})"));  // ended
  std::vector<InputEvent> events;
  for (const auto& [at, event] : sink.events()) events.push_back(event);
  const ScanCode ctrl{0x1D, false};
  EXPECT_EQ(events,
            (std::vector<InputEvent>{KeyEvent{ctrl, true}, ButtonEvent{MouseButton::LEFT, true},
                                     KeyEvent{ctrl, false}, ButtonEvent{MouseButton::LEFT, false},
                                     KeyEvent{ctrl, true}, KeyEvent{ctrl, false}}));
}

}  // namespace
}  // namespace bz::giris
