// `input_channel` and the input thread's life: bounded sending that never blocks, the end once
// the sender is gone, and a thread that keeps draining when the display takes no input.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "ev/giris/input_injector.h"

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
  std::thread thread(input_injector, std::move(receiver), area);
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

}  // namespace
}  // namespace bz::giris
