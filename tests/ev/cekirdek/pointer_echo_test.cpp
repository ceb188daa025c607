// The remote-desktop session's pointer echo: the input thread waits for a stream's cursor to show
// a moved pointer only while a stream watches (also before the stream has shown any pointer), and
// no longer than its limit.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "ev/masaustu/wayland_session.h"

namespace bz::cekirdek {
namespace {

using masaustu::RemoteMonitor;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Session final : public masaustu::WaylandSession {
 public:
  const std::vector<RemoteMonitor>& monitors() const override { return monitors_; }
  std::optional<std::string> ended() override { return std::nullopt; }
  void pointer_absolute(const std::string&, double, double) override {}
  void pointer_relative(double, double) override {}
  void pointer_button(std::int32_t, bool) override {}
  void pointer_wheel(std::int32_t) override {}
  void keyboard_keycode(std::uint32_t, bool) override {}

 private:
  std::vector<RemoteMonitor> monitors_;
};

TEST(PointerEcho, WaitsOnlyWhileAStreamWatches) {
  Session session;
  auto start = Clock::now();
  EXPECT_FALSE(session.wait_pointer_seen(0, 10, 10, 2s)) << "no stream watches";
  session.pointer_seen(0, 10, 10);  // from a stream no longer counted: ignored
  EXPECT_FALSE(session.wait_pointer_seen(0, 10, 10, 2s));
  EXPECT_LT(Clock::now() - start, 1s) << "none of these may wait";
  session.stream_watching(true);

  session.pointer_seen(0, 10, 10);
  EXPECT_TRUE(session.wait_pointer_seen(0, 10.4, 9.6, 2s)) << "within a pixel";
  // Elsewhere, or the same point of another monitor: the limit passes.
  for (auto [monitor, x, y] : {std::tuple{0u, 13.0, 10.0}, std::tuple{1u, 10.0, 10.0}}) {
    start = Clock::now();
    EXPECT_FALSE(session.wait_pointer_seen(monitor, x, y, 100ms)) << monitor << " " << x;
    EXPECT_GE(Clock::now() - start, 100ms);
  }

  session.stream_watching(false);
  EXPECT_FALSE(session.wait_pointer_seen(0, 10, 10, 2s)) << "the last stream stopped";
}

// Before the session's first move the stream has shown no pointer at all: the wait for the first
// move's echo still waits, for the sample or for the limit.
TEST(PointerEcho, AStreamThatHasShownNoPointerYetIsWaitedFor) {
  Session session;
  session.stream_watching(true);
  auto start = Clock::now();
  EXPECT_FALSE(session.wait_pointer_seen(0, 10, 10, 100ms));
  EXPECT_GE(Clock::now() - start, 100ms) << "the limit passes when nothing is shown";
  std::thread stream([&] {
    std::this_thread::sleep_for(50ms);
    session.pointer_seen(0, 10, 10);
  });
  EXPECT_TRUE(session.wait_pointer_seen(0, 10, 10, 20s)) << "the first sample ends the wait";
  stream.join();
}

// The last stream stopping ends a wait at once.
TEST(PointerEcho, TheLastStreamStoppingEndsTheWait) {
  Session session;
  session.stream_watching(true);
  std::thread stream([&] {
    std::this_thread::sleep_for(50ms);
    session.stream_watching(false);
  });
  const auto start = Clock::now();
  EXPECT_FALSE(session.wait_pointer_seen(0, 10, 10, 20s));
  EXPECT_LT(Clock::now() - start, 10s);
  stream.join();
}

TEST(PointerEcho, ASampleFromTheStreamEndsTheWait) {
  Session session;
  session.stream_watching(true);
  session.pointer_seen(0, 1, 1);
  std::thread stream([&] {
    std::this_thread::sleep_for(50ms);
    session.pointer_seen(0, 5, 5);
    session.pointer_seen(1, 300, 200);
  });
  EXPECT_TRUE(session.wait_pointer_seen(1, 300, 200, 20s));
  stream.join();
}

}  // namespace
}  // namespace bz::cekirdek
