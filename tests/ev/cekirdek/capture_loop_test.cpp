#include "ev/cekirdek/capture_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>

#include "capture_fakes.h"
#include "ev/cekirdek/bitrate_band.h"
#include "ev/cekirdek/h264_encoder.h"
#include "ev/cekirdek/nv12.h"
#include "ev/mod/worker_reports.h"
#include "manual_clock.h"
#include "ortak/json.h"
#include "scripted_input_desktop.h"

namespace bz::cekirdek {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr Duration PERIOD = std::chrono::nanoseconds(33'333'000);

// One connection's handles around fakes; run() drives the loop on the test thread until it ends.
struct Rig {
  std::shared_ptr<mod::SupportSession> session =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  Rig() {
    auto [tx, rx] = make_video_frame_queue();
    receiver = std::move(rx);
    handles =
        make_capture_handles(std::move(tx), std::make_shared<mod::SessionWorkerReports>(session));
    displays->screens = {screen("main", 0, 0, 0, 64, 32, true),
                         screen("side", 1, -32, 0, 32, 32, false)};
  }

  // Stops the loop after `count` encoded frames, taking every frame out of the queue as it goes.
  void stop_after(std::uint64_t count) {
    log->on_encode = [this, count](std::uint64_t n) {
      drain();
      if (extra) extra(n);
      if (n + 1 >= count) handles.stop->store(true);
    };
  }
  void drain() {
    while (auto f = receiver.try_take()) taken.push_back(std::move(*f));
  }

  void run() {
    CapturePlatform platform{std::make_unique<DisplaysView>(displays),
                             std::make_unique<CursorView>(cursor),
                             std::make_unique<DesktopView>(desktop),
                             factory ? factory : fake_encoder_factory(log), &clock,
                             overlap_above};
    capture_encode_thread(handles, std::move(platform));
    handles.frames.reset();  // the loop's own copy is gone: only the test's remained
    drain();
  }

  mod::SupportStatus status() { return mod::clone_status(*session->status.lock()); }
  Json screen_list() {
    auto slot = handles.screen_list->lock();
    return slot->has_value() ? *parse_json(**slot) : Json();
  }
  baglanti::CaptureArea area() { return *handles.settings->area.lock(); }
  std::string failure() { return handles.failure->lock()->value_or("(none)"); }

  bz::testing::ManualClock clock;
  std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
  std::shared_ptr<FakeCursor> cursor = std::make_shared<FakeCursor>();
  std::shared_ptr<bz::testing::ScriptedInputDesktop> desktop =
      std::make_shared<bz::testing::ScriptedInputDesktop>();
  std::shared_ptr<EncoderLog> log = std::make_shared<EncoderLog>();
  EncoderFactory factory;
  std::uint64_t overlap_above = OVERLAP_ABOVE_PIXELS;
  std::function<void(std::uint64_t)> extra;
  CaptureHandles handles;
  VideoFrameReceiver receiver = make_video_frame_queue().second;
  std::vector<EncodedFrame> taken;
};

std::vector<std::uint64_t> iota(std::uint64_t n) {
  std::vector<std::uint64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(CaptureLoop, PacesToThirtyPassesASecondWithAFrameEveryPass) {
  Rig rig;
  // Passes that take 0 ms, 10 ms and 40 ms of (virtual) time.
  rig.extra = [&](std::uint64_t n) {
    if (n == 1) rig.clock.advance(10ms);
    if (n == 2) rig.clock.advance(40ms);
  };
  rig.stop_after(90);
  const Duration start = rig.clock.elapsed();
  rig.run();

  EXPECT_EQ(rig.log->frames, iota(90));  // the static picture is encoded on every pass
  ASSERT_EQ(rig.taken.size(), 90u);
  EXPECT_EQ(rig.taken[89].back(), 89);
  // Every pass sleeps out the rest of its 33.333 ms, except the one that took longer.
  ASSERT_EQ(rig.clock.sleeps.size(), 89u);
  EXPECT_EQ(rig.clock.sleeps[0], PERIOD);
  EXPECT_EQ(rig.clock.sleeps[1], PERIOD - 10ms);
  EXPECT_EQ(rig.clock.sleeps[2], PERIOD);  // pass 3; pass 2 took 40 ms and did not sleep
  EXPECT_EQ(rig.clock.count_sleeps(PERIOD), 88);
  EXPECT_EQ(rig.clock.elapsed() - start, 89 * PERIOD + 40ms);
  EXPECT_EQ(rig.displays->opened, std::vector<std::string>{"main"});
  EXPECT_TRUE(rig.handles.stop->load());
}

TEST(CaptureLoop, AFullQueueIsRetriedEvery2MsAndEndsTheThreadAfter2001Attempts) {
  Rig rig;  // nobody reads the queue
  rig.run();
  EXPECT_EQ(rig.log->frames, iota(5));  // the fifth frame finds the queue full
  EXPECT_EQ(rig.clock.count_sleeps(2ms), 2000);
  EXPECT_EQ(rig.clock.count_sleeps(PERIOD), 4);
  ASSERT_EQ(rig.taken.size(), 4u);  // the dropped fifth frame never arrives; then closed
  bool closed = false;
  EXPECT_FALSE(rig.receiver.try_take(&closed));
  EXPECT_TRUE(closed);
}

TEST(CaptureLoop, TheStopFlagEndsTheRetriesBeforeTheNextAttempt) {
  Rig rig;
  int retries = 0;
  rig.clock.on_sleep = [&](Duration d) {
    if (d == 2ms && ++retries == 10) rig.handles.stop->store(true);
  };
  rig.run();
  EXPECT_EQ(rig.clock.count_sleeps(2ms), 10);
  EXPECT_EQ(rig.log->frames.size(), 5u);
}

TEST(CaptureLoop, AClosedQueueEndsTheThread) {
  Rig rig;
  rig.receiver.reset();
  rig.run();
  EXPECT_EQ(rig.log->frames, iota(1));
  EXPECT_EQ(rig.clock.sleeps.size(), 0u);
}

TEST(CaptureLoop, AStopFlagSetBeforeTheStartEndsAtOnce) {
  Rig rig;
  rig.handles.stop->store(true);
  rig.run();
  EXPECT_EQ(rig.displays->opens, 0);
}

TEST(CaptureLoop, SelectingAnotherScreenSetsUpAgainAndPublishesIt) {
  Rig rig;
  rig.extra = [&](std::uint64_t n) {
    if (n == 2) rig.handles.settings->selected_screen.store(1);
    if (n == 4) rig.handles.settings->selected_screen.store(baglanti::ALL_SCREENS);
    if (n == 6)
      rig.handles.settings->selected_screen.store(9);  // no such screen: index 0, set up once
    if (n == 4 || n == 6) {
      // What the previous set-up published.
      EXPECT_EQ(rig.screen_list()["secili"], n == 4 ? 1 : 1000);
    }
  };
  rig.stop_after(10);
  rig.run();
  EXPECT_EQ(rig.displays->opened,
            (std::vector<std::string>{"main", "side", "main", "side", "main"}));
  const Json list = rig.screen_list();
  EXPECT_EQ(list["secili"], 0);
  EXPECT_EQ(list["liste"].size(), 2u);
  EXPECT_EQ(list["liste"][1]["ad"], "side");
  EXPECT_EQ(rig.area(), (baglanti::CaptureArea{0, 0, 64, 32}));
  EXPECT_EQ(rig.log->frames, iota(10));  // the frame index runs on across set-ups
  ASSERT_EQ(rig.log->created.size(), 4u);
  EXPECT_EQ(rig.log->created[1].width, 32u);  // "side"
  EXPECT_EQ(rig.log->created[2].width, 96u);  // the canvas of both
}

TEST(CaptureLoop, AllScreensPublishesTheBoundingBox) {
  Rig rig;
  rig.handles.settings->selected_screen.store(baglanti::ALL_SCREENS);
  rig.stop_after(1);
  rig.run();
  EXPECT_EQ(rig.area(), (baglanti::CaptureArea{-32, 0, 96, 32}));
  EXPECT_EQ(rig.screen_list()["secili"], 1000);
}

TEST(CaptureLoop, ADesktopChangeIsSeenWithin300MsAndNamedInTheStatus) {
  Rig rig;
  rig.extra = [&](std::uint64_t n) {
    if (n == 1) rig.desktop->name = "winlogon";
    if (n == 30) rig.desktop->name = std::nullopt;  // cannot be opened: capture goes on
  };
  rig.stop_after(40);
  rig.run();
  EXPECT_EQ(rig.status().masaustu, "winlogon");
  EXPECT_EQ(rig.desktop->switches, 2);
  EXPECT_EQ(rig.displays->opened.size(), 2u);
  EXPECT_EQ(rig.log->frames, iota(40));
  // The change was noticed at the first check more than 300 ms after the start: pass 10.
  ASSERT_EQ(rig.log->created.size(), 2u);
  EXPECT_EQ(rig.log->created[1].frames_before, 10u);
}

TEST(CaptureLoop, SetUpFailuresAreRetriedUpTo150InARow) {
  for (const int failures : {150, 151}) {
    Rig rig;
    rig.displays->failing_opens = failures;
    rig.stop_after(1);
    rig.run();
    EXPECT_EQ(rig.clock.count_sleeps(200ms), 150) << failures;
    EXPECT_EQ(rig.log->frames.size(), failures == 150 ? 1u : 0u);
    EXPECT_EQ(rig.displays->opens, 151);
    // Giving up says why, for the session to end with.
    EXPECT_EQ(rig.failure(), failures == 150 ? "(none)" : "Ekran paylaşılamadı: açılamadı")
        << failures;
  }
}

TEST(CaptureLoop, PictureModeTwoRaisesTheAppliedBitrateAtSetUpAndLeavesTheTarget) {
  Rig rig;
  rig.displays->screens = {screen("big", 0, 0, 0, 1920, 1080, true)};
  rig.handles.settings->picture_mode.store(PICTURE_QUALITY);
  rig.stop_after(1);
  rig.run();
  // The target is the dispatcher's alone; the encoder gets it fitted into the band.
  EXPECT_EQ(rig.handles.settings->target_bitrate.load(), baglanti::INITIAL_TARGET_BITRATE);
  ASSERT_EQ(rig.log->created.size(), 1u);
  EXPECT_EQ(rig.log->created[0].bitrate, 4'665'600u);
  EXPECT_EQ(rig.status().bit_kbps, 4665u);
  EXPECT_TRUE(rig.log->bitrate_changes.empty());
}

TEST(CaptureLoop, ANewTargetIsPassedOnAndARefusalIsRetried) {
  Rig rig;
  rig.log->refuse_bitrate = true;
  rig.extra = [&](std::uint64_t n) {
    if (n == 1)
      rig.handles.settings->target_bitrate.store(1'500'000);  // the dispatcher's new value
    if (n == 3) rig.log->refuse_bitrate = false;
    if (n == 5) rig.handles.settings->picture_mode.store(PICTURE_SPEED);  // alone: no new set-up
  };
  rig.stop_after(8);
  rig.run();
  EXPECT_EQ(rig.log->bitrate_changes, std::vector<std::uint32_t>{1'500'000});
  EXPECT_EQ(rig.log->created.size(), 1u);
}

TEST(CaptureLoop, FiguresAreWrittenEvery30Frames) {
  Rig rig;
  rig.extra = [&](std::uint64_t n) {
    rig.clock.advance(3ms);  // encoding takes 3 ms
    if (n == 29) {
      EXPECT_EQ(rig.status().kare, 0u);
    }
    if (n == 30) {
      EXPECT_EQ(rig.status().kare, 30u);
    }
  };
  rig.stop_after(45);
  rig.run();
  const mod::SupportStatus status = rig.status();
  EXPECT_EQ(status.kare, 30u);
  EXPECT_EQ(status.bit_kbps, 2000u);  // 64×32 gives the smallest band, 1 … 2 Mbit/s
  EXPECT_NEAR(status.kodlama_ms, 3.0f * (1 - std::pow(0.9f, 30.0f)), 0.01);
  EXPECT_EQ(status.cevirme_ms, 0.0f);  // the virtual clock does not move while converting
}

TEST(CaptureLoop, NoFrameYetMeansPassesWithoutPauseOrFrame) {
  Rig rig;
  rig.displays->script("main")->results = {FrameResult::NO_NEW_FRAME, FrameResult::NO_NEW_FRAME,
                                           FrameResult::NO_NEW_FRAME};
  rig.stop_after(2);
  rig.run();
  EXPECT_EQ(rig.displays->script("main")->grabs, 5);
  EXPECT_EQ(rig.log->frames, iota(2));
  EXPECT_EQ(rig.clock.sleeps.size(), 2u);  // only the two encoded passes are paced
}

// A still screen: a pass that found no change waits for one instead of sleeping, and a change
// that arrives starts the next pass at once. That pass stands for the beat that was due next, so
// the one after it waits for the beat after that: still 30 passes a second at most. A pass that
// grabbed a new picture sleeps out its period whatever arrives.
TEST(CaptureLoop, AChangeOnAStillScreenStartsTheNextPassAtOnce) {
  Rig rig;
  auto script = rig.displays->script("main");
  // Pass 0 grabs the first picture; passes 1 and 2 find nothing, and during pass 2's wait the
  // screen changes; pass 3 grabs that change; pass 4 finds nothing again and no change comes.
  script->results = {FrameResult::NEW_FRAME, FrameResult::NO_NEW_FRAME, FrameResult::NO_NEW_FRAME,
                     FrameResult::NEW_FRAME, FrameResult::NO_NEW_FRAME};
  script->changes = {false, true, false};
  rig.extra = [&](std::uint64_t n) {
    if (n == 1) rig.clock.advance(3ms);
  };
  rig.stop_after(5);
  const Duration start = rig.clock.elapsed();
  rig.run();

  EXPECT_EQ(rig.log->frames, iota(5));
  EXPECT_EQ(rig.log->changes,
            (std::vector<PictureChange>{PictureChange::CHANGED, PictureChange::UNCHANGED,
                                        PictureChange::UNCHANGED, PictureChange::CHANGED,
                                        PictureChange::UNCHANGED}));
  // Only the passes without a new picture waited for a change: passes 1, 2 and 4 (for no real
  // time: the virtual clock's period passes at once).
  EXPECT_EQ(script->waits, (std::vector<std::chrono::milliseconds>{0ms, 0ms, 0ms}));
  // Pass 0 slept out the period; pass 1 slept what its wait left (the fake waits take no time);
  // pass 2 did not sleep at all: its wait saw the change. Pass 3 started at once, in place of
  // the beat due a period later: it slept until the beat after that. Pass 4 slept its period.
  EXPECT_EQ(rig.clock.sleeps,
            (std::vector<Duration>{PERIOD, PERIOD - 3ms, 2 * PERIOD, PERIOD}));
  EXPECT_EQ(rig.clock.elapsed() - start, 5 * PERIOD);  // five passes in five periods
}

// A grab without a new frame leaves the picture as it was: the pass encodes it again (without
// converting it again), and the next new frame is what gets encoded from then on.
TEST(CaptureLoop, WithoutANewFrameThePassEncodesTheLastPictureAgain) {
  Rig rig;
  auto script = rig.displays->script("main");
  script->results = {FrameResult::NEW_FRAME, FrameResult::NO_NEW_FRAME, FrameResult::NO_NEW_FRAME,
                     FrameResult::NEW_FRAME, FrameResult::NO_NEW_FRAME};
  rig.extra = [&](std::uint64_t n) {
    if (n == 2) script->override_picture = tagged_picture(64, 32, 200);
  };
  rig.stop_after(5);
  rig.run();

  EXPECT_EQ(rig.log->frames, iota(5));
  EXPECT_EQ(script->grabs, 5);
  const auto nv12_of = [](const Picture& p) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(bgra_to_nv12(p.pixels(), p.width, p.height, out).ok());
    return out;
  };
  const auto first = nv12_of(tagged_picture(64, 32, 1)),
             second = nv12_of(*script->override_picture);
  ASSERT_NE(first, second);
  const std::vector<std::vector<std::uint8_t>> expected = {first, first, first, second, second};
  EXPECT_TRUE(rig.log->pictures == expected);
  // The encoder hears which of them repeat the picture it was given last.
  using enum PictureChange;
  EXPECT_EQ(rig.log->changes,
            (std::vector<PictureChange>{CHANGED, UNCHANGED, UNCHANGED, CHANGED, UNCHANGED}));
}

// A new set-up starts a new encoder: its first frame is never called unchanged, even when the
// picture buffer was kept.
TEST(CaptureLoop, TheFirstFrameOfANewSetUpIsAChangedPicture) {
  Rig rig;
  rig.displays->script("main")->results = {FrameResult::NEW_FRAME, FrameResult::NO_NEW_FRAME,
                                           FrameResult::ERROR,     FrameResult::NO_NEW_FRAME,
                                           FrameResult::NEW_FRAME, FrameResult::NO_NEW_FRAME};
  rig.stop_after(4);
  rig.run();
  EXPECT_EQ(rig.displays->opened.size(), 2u);
  EXPECT_EQ(rig.log->created.size(), 2u);
  using enum PictureChange;
  EXPECT_EQ(rig.log->changes, (std::vector<PictureChange>{CHANGED, UNCHANGED, CHANGED, UNCHANGED}));
}

TEST(CaptureLoop, ACaptureErrorPausesAndSetsUpAgain) {
  Rig rig;
  rig.displays->script("main")->results = {FrameResult::NEW_FRAME, FrameResult::ERROR};
  rig.stop_after(3);
  rig.run();
  EXPECT_EQ(rig.displays->opened.size(), 2u);
  EXPECT_EQ(rig.clock.count_sleeps(100ms), 1);
  EXPECT_EQ(rig.log->frames, iota(3));
}

TEST(CaptureLoop, APictureOfAnotherSizeCountsAsACaptureError) {
  Rig rig;
  rig.displays->script("main")->override_picture = tagged_picture(40, 20, 1);
  rig.clock.on_sleep = [&](Duration d) {
    if (d == 100ms && rig.clock.count_sleeps(100ms) == 3) rig.handles.stop->store(true);
  };
  rig.run();
  EXPECT_TRUE(rig.log->frames.empty());  // never converted: nothing read past the picture
  EXPECT_EQ(rig.displays->opened.size(), 3u);
}

// Pictures that never come at the size the display reports left the technician an empty view
// and both sides without a word, retried for ever.
TEST(CaptureLoop, SetUpsThatNeverDeliverAPictureEndTheCaptureSayingSo) {
  Rig rig;
  rig.displays->script("main")->override_picture = tagged_picture(40, 20, 1);
  rig.clock.on_sleep = [&](Duration d) {  // a bound for the old endless retrying
    if (d == 100ms && rig.clock.count_sleeps(100ms) == 400) rig.handles.stop->store(true);
  };
  rig.run();
  EXPECT_EQ(rig.failure(), TEXT_NO_PICTURE);
  EXPECT_EQ(rig.clock.count_sleeps(100ms), 150);
  EXPECT_EQ(rig.displays->opened.size(), 151u);
  EXPECT_TRUE(rig.taken.empty());

  // One picture between the broken set-ups starts the count again.
  Rig again;
  auto script = again.displays->script("main");
  for (int i = 0; i < 300; ++i) script->results.push_back(i == 120 ? FrameResult::NEW_FRAME : FrameResult::ERROR);
  again.clock.on_sleep = [&](Duration d) {
    if (d == 100ms && again.clock.count_sleeps(100ms) == 400) again.handles.stop->store(true);
  };
  again.run();
  EXPECT_EQ(again.failure(), TEXT_NO_PICTURE);
  EXPECT_EQ(again.log->frames.size(), 1u);
  // 120 before the picture, one after the set-up that had it (not counted), then 150.
  EXPECT_EQ(again.clock.count_sleeps(100ms), 120 + 1 + 150);
}

// A scaled monitor's screen cast carries the monitor's own pixels, more than its layout
// rectangle: the picture is encoded at its own size, and the cursor still counts the rectangle.
TEST(CaptureLoop, PicturesOfTheirOwnSizeAreEncodedAtItWhileTheAreaStaysTheRectangle) {
  Rig rig;
  auto script = rig.displays->script("main");  // 64×32 on the desktop
  script->picture_size = FrameSize{128, 64};
  script->override_picture = tagged_picture(128, 64, 7);
  rig.cursor->sample = CursorSample{48, 8, true, "default"};
  rig.stop_after(3);
  rig.run();
  ASSERT_EQ(rig.log->created.size(), 1u);
  EXPECT_EQ(rig.log->created[0].width, 128u);
  EXPECT_EQ(rig.log->created[0].height, 64u);
  EXPECT_EQ(rig.log->frames, iota(3));
  EXPECT_EQ(rig.area(), (baglanti::CaptureArea{0, 0, 64, 32}));
  EXPECT_EQ(*rig.handles.cursor->lock(), (CursorState{0.75f, 0.25f, true, "default"}));
  EXPECT_EQ(rig.failure(), "(none)");
}

TEST(CaptureLoop, AnEncodingErrorSetsUpAgainWithoutPauseAndLosesTheFrame) {
  Rig rig;
  rig.log->failing_encodes = 1;
  rig.stop_after(2);
  rig.run();
  EXPECT_EQ(rig.displays->opened.size(), 2u);
  EXPECT_EQ(rig.log->frames, iota(2));  // n did not advance for the lost frame
  EXPECT_EQ(rig.clock.sleeps.size(), 2u);
}

TEST(CaptureLoop, AnEmptyEncoderOutputIsNotSent) {
  Rig rig;
  rig.log->empty_outputs = 1;
  rig.stop_after(3);
  rig.run();
  EXPECT_EQ(rig.taken.size(), 2u);
  EXPECT_EQ(rig.taken[0].back(), 1);
}

TEST(CaptureLoop, AnEncoderThatCannotBeMadeEndsTheThreadAndSaysWhy) {
  Rig rig;
  rig.log->refuse_creation = "kodlayıcı yok";
  rig.run();
  EXPECT_EQ(rig.failure(), "kodlayıcı yok");
  EXPECT_EQ(rig.status().ileti, "");
  bool closed = false;
  EXPECT_FALSE(rig.receiver.try_take(&closed));
  EXPECT_TRUE(closed);
}

TEST(CaptureLoop, ADisplayTooLargeForTheEncoderIsNamedInTheStatus) {
  Rig rig;
  rig.factory = create_h264_encoder;  // the real encoder's limit, checked before it opens
  rig.displays->screens = {screen("8k", 0, 0, 0, 7680, 4320, true)};
  rig.run();
  EXPECT_NE(rig.failure().find("7680×4320"), std::string::npos) << rig.failure();
  EXPECT_TRUE(rig.taken.empty());
}

TEST(CaptureLoop, ADisplayTooSmallToEncodeDoesNotFailTheThread) {
  Rig rig;
  rig.displays->screens = {screen("dot", 0, 0, 0, 1, 1, true)};
  rig.clock.on_sleep = [&](Duration) {
    if (rig.clock.sleeps.size() == 30) rig.handles.stop->store(true);
  };
  rig.run();
  EXPECT_TRUE(rig.log->created.empty());
  EXPECT_TRUE(rig.log->frames.empty());
  EXPECT_EQ(rig.clock.count_sleeps(PERIOD), 30);  // paced, not spinning
  EXPECT_EQ(rig.area(), (baglanti::CaptureArea{0, 0, 1, 1}));
}

TEST(CaptureLoop, TheCursorIsNormalisedToTheCaptureArea) {
  Rig rig;
  rig.handles.settings->selected_screen.store(1);  // "side": left −32, 32×32
  rig.cursor->sample = CursorSample{-16, 8, true, "text"};
  rig.extra = [&](std::uint64_t n) {
    const auto cursor = *rig.handles.cursor->lock();
    ASSERT_TRUE(cursor.has_value());
    if (n == 0) {
      EXPECT_EQ(*cursor, (CursorState{0.5f, 0.25f, true, "text"}));
      rig.cursor->sample = CursorSample{40, -5, true, "default"};  // outside: right and above
    } else if (n == 1) {
      EXPECT_EQ(*cursor, (CursorState{1.0f, 0.0f, false, "default"}));
      rig.cursor->sample = CursorSample{-32, 31, false, "default"};  // inside but hidden
    } else if (n == 2) {
      EXPECT_EQ(*cursor, (CursorState{0.0f, 31.0f / 32.0f, false, "default"}));
      // The first column right of the area belongs to the next monitor: not on this picture.
      rig.cursor->sample = CursorSample{0, 8, true, "default"};
    } else if (n == 3) {
      EXPECT_EQ(*cursor, (CursorState{1.0f, 0.25f, false, "default"}));
      rig.cursor->sample = CursorSample{-1, 31, true, "default"};  // the area's last pixel
    } else if (n == 4) {
      EXPECT_EQ(*cursor, (CursorState{31.0f / 32.0f, 31.0f / 32.0f, true, "default"}));
      rig.cursor->sample = std::nullopt;  // unreadable: the slot keeps its value
    } else {
      EXPECT_EQ(cursor->y, 31.0f / 32.0f);
    }
  };
  rig.stop_after(6);
  rig.run();
}

TEST(CaptureLoop, AKeyFrameRequestReachesTheEncoderOnce) {
  Rig rig;
  rig.extra = [&](std::uint64_t n) {
    if (n == 2) rig.handles.key_frame_request->store(true);
  };
  rig.stop_after(6);
  rig.run();
  EXPECT_EQ(rig.log->key_frame_requests, 1);
  EXPECT_FALSE(rig.handles.key_frame_request->load());
}

}  // namespace
}  // namespace bz::cekirdek

namespace bz::cekirdek {
namespace {

// Frames above `overlap_above` pixels are encoded on a second thread while the next one is
// grabbed and converted. Each frame's encoding is held until the next frame has been grabbed (its
// conversion follows at once): every frame must still leave in order with its own picture.
TEST(CaptureLoop, OverlappedEncodingKeepsEachFramesPictureAndTheOrder) {
  using enum FrameResult;
  constexpr std::uint64_t FRAMES = 12;
  Rig rig;
  rig.overlap_above = 0;
  auto script = rig.displays->script("main");
  script->numbered = true;
  script->results = {NEW_FRAME, NEW_FRAME, NO_NEW_FRAME, NEW_FRAME, NO_NEW_FRAME, NO_NEW_FRAME};
  std::mutex mutex;
  std::condition_variable grabbed;
  int grabs = 0;
  script->on_grab = [&](int count) {
    std::lock_guard lock(mutex);
    grabs = count;
    grabbed.notify_all();
  };
  rig.log->before_reading = [&](std::uint64_t n) {
    if (n + 1 >= FRAMES) return;  // the loop may stop before it grabs again
    std::unique_lock lock(mutex);
    EXPECT_TRUE(grabbed.wait_for(lock, 10s, [&] { return grabs >= static_cast<int>(n) + 2; }))
        << "frame " << n << " was not encoded beside the next grab";
  };
  rig.stop_after(FRAMES);
  rig.run();

  // The stop may come while the next frame is already on its way: that one is sent too.
  const std::size_t sent = rig.log->frames.size();
  ASSERT_TRUE(sent == FRAMES || sent == FRAMES + 1) << sent;
  EXPECT_EQ(rig.log->frames, iota(sent));
  ASSERT_EQ(rig.taken.size(), sent);
  for (std::size_t i = 0; i < sent; ++i) EXPECT_EQ(rig.taken[i].back(), i) << "in order";

  // Frame n shows the picture of the last new frame up to grab n + 1.
  int tag = 0;
  for (std::size_t n = 0; n < sent; ++n) {
    const bool is_new = n >= 6 || n == 0 || n == 1 || n == 3;
    if (is_new) tag = static_cast<int>(n) + 1;
    const Picture p = tagged_picture(64, 32, static_cast<std::uint8_t>(tag));
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(bgra_to_nv12(p.pixels(), p.width, p.height, expected).ok());
    EXPECT_TRUE(rig.log->pictures[n] == expected) << "frame " << n << " has another picture";
    EXPECT_EQ(rig.log->changes[n], is_new ? PictureChange::CHANGED : PictureChange::UNCHANGED)
        << n;
  }
}

TEST(CaptureLoop, AnOverlappedEncodingErrorSetsUpAgain) {
  Rig rig;
  rig.overlap_above = 0;
  rig.log->failing_encodes = 1;
  rig.stop_after(3);
  rig.run();
  EXPECT_EQ(rig.displays->opened.size(), 2u);
  ASSERT_EQ(rig.log->created.size(), 2u);
  EXPECT_EQ(rig.log->created[1].frames_before, 0u);
  // The failed frame had its number already (the frame converted meanwhile is lost unnumbered);
  // the stop at frame 2 may find frame 3 on its way.
  const std::vector<std::uint64_t> frames = rig.log->frames;
  EXPECT_TRUE((frames == std::vector<std::uint64_t>{1, 2} ||
               frames == std::vector<std::uint64_t>{1, 2, 3}))
      << frames.size() << " frames, the first " << (frames.empty() ? 0 : frames[0]);
  EXPECT_EQ(rig.taken.size(), frames.size());
}

}  // namespace
}  // namespace bz::cekirdek
