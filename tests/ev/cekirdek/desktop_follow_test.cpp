// The capture thread as a session starts it (this machine's display: a private Xvfb server, or a
// private headless GNOME compositor's screen cast; this machine's input desktop), while a
// stand-in for logind on the private session bus, named as the system bus, locks the console's
// session, unlocks it and hands the console to the login screen and back. The status record's "masaustu" follows, and the capture in progress is
// set up again at each change: the thread publishes the screen list anew and goes on sending.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ev/cekirdek/capture_loop.h"
#include "ev/host/desktop_backend.h"
#include "ev/mod/support_session.h"
#include "ev/mod/worker_reports.h"
#include "logind_standin.h"

namespace bz::cekirdek {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Polls `done` until it holds or the limit passes; how long it took, or nothing.
std::optional<std::chrono::milliseconds> time_until(const std::function<bool()>& done,
                                                    std::chrono::milliseconds limit = 15s) {
  const auto start = Steady::now();
  while (!done()) {
    if (Steady::now() - start > limit) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
}

class DesktopFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr) << "run through dbus-run-session";
    // Inside a headless GNOME compositor (scripts/with-mutter.sh) the capture is its screen cast;
    // otherwise the X server's screen.
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
      ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run against an X server or a compositor";
      ASSERT_EQ(setenv("XDG_SESSION_TYPE", "x11", 1), 0);
    }
    ASSERT_TRUE(logind_.start(address));
    ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);

    auto [tx, rx] = make_video_frame_queue();
    frames_ = std::make_unique<VideoFrameReceiver>(std::move(rx));
    handles_ = make_capture_handles(std::move(tx),
                                    std::make_shared<mod::SessionWorkerReports>(session_));
    thread_ =
        std::thread([h = handles_] { capture_thread_entry(h, host::desktop_capture_backend()); });
    handles_.frames.reset();  // only the thread sends
    // The session's side: takes every frame, as a full queue would end the capture.
    drain_ = std::thread([this] {
      while (!handles_.stop->load()) {
        if (frames_->try_take()) {
          frames_taken_.fetch_add(1);
        } else {
          std::this_thread::sleep_for(5ms);
        }
      }
    });
  }

  void TearDown() override {
    handles_.stop->store(true);
    if (thread_.joinable()) thread_.join();
    if (drain_.joinable()) drain_.join();
  }

  std::string desktop() { return session_->status.lock()->masaustu; }

  // The "ekranlar" message of a set-up, taken out of its slot: true when one was there.
  bool take_screen_list() {
    auto slot = handles_.screen_list->lock();
    const bool there = slot->has_value();
    slot->reset();
    return there;
  }

  // True once a further frame arrives (the capture runs).
  bool frame_arrives() {
    const int before = frames_taken_.load();
    return time_until([&] { return frames_taken_.load() > before; }).has_value();
  }

  bz::testing::LogindStandIn logind_{"2", {}, {{"c1", "greeter"}}};
  std::shared_ptr<mod::SupportSession> session_ =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  CaptureHandles handles_;
  std::unique_ptr<VideoFrameReceiver> frames_;
  std::atomic<int> frames_taken_{0};
  std::thread thread_;
  std::thread drain_;
};

TEST_F(DesktopFollow, TheStatusAndTheCaptureFollowTheLockAndTheLoginScreen) {
  ASSERT_TRUE(time_until([&] { return desktop() == "Default"; })) << desktop();
  ASSERT_TRUE(time_until([&] { return take_screen_list(); }));
  ASSERT_TRUE(frame_arrives());

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* desktop;
  };
  const Step steps[] = {
      {"the session locks", [&] { logind_.set_locked(true); }, "winlogon"},
      {"the session unlocks", [&] { logind_.set_locked(false); }, "Default"},
      {"the console goes to the login screen", [&] { logind_.set_active("c1"); }, "winlogon"},
      {"the console comes back to the user", [&] { logind_.set_active("2"); }, "Default"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    (void)take_screen_list();  // none is pending: the next one comes from a new set-up
    step.change();
    const auto followed = time_until([&] { return desktop() == step.desktop; });
    ASSERT_TRUE(followed) << desktop();
    std::cerr << step.what << ": \"masaustu\" is \"" << step.desktop << "\" after "
              << followed->count() << " ms\n";
    EXPECT_TRUE(time_until([&] { return take_screen_list(); })) << "no new set-up";
    EXPECT_TRUE(frame_arrives()) << "the capture did not go on";
  }
}

}  // namespace
}  // namespace bz::cekirdek
