// Grabbing a 1080p and a 4K rectangle of the X screen (run under a 3840×2160 Xvfb), against a
// plain copy of the same bytes. The grabber only grabs when the X server reports damage in its
// rectangle, so before every grab a second client paints a small square there (outside the timed
// part) and waits until the server has done it: each timed grab is a real one, and a grab that
// delivers no new frame stops the benchmark as a failure.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ev/cekirdek/displays.h"

namespace bz::cekirdek {
namespace {

// A client of its own that changes a few pixels of the root window.
class Painter final {
 public:
  Painter() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, root_, 0, nullptr);
    ok_ = true;
  }
  ~Painter() { xcb_disconnect(c_); }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  bool ok() const { return ok_ && !xcb_connection_has_error(c_); }

  // A 64×64 square at (x, y) in a colour that differs every call; returns once the server has
  // carried it out (and so has sent its damage report).
  bool paint(std::int16_t x, std::int16_t y) {
    const std::uint32_t colour = 0x00102030u + (++count_ * 0x010307u);
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{x, y, 64, 64};
    xcb_poly_fill_rectangle(c_, root_, gc_, 1, &r);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return ok();
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::uint32_t count_ = 0;
  bool ok_ = false;
};

void BM_Grab(benchmark::State& state) {
  X11CaptureBackend x = open_x11_capture_backend();
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  ScreenEntry rect{"bench", 0, 0, 0, 0, w, h, true};
  auto grabber = x.displays->open_output(rect);
  Painter painter;
  if (!grabber || !painter.ok()) {
    state.SkipWithError(grabber ? "X ekranına çizilemiyor" : grabber.error().c_str());
    return;
  }
  Picture picture;
  // The first grab of a grabber always delivers; from here on only damage makes a frame.
  if ((*grabber)->acquire_frame(picture, std::chrono::milliseconds(5)) != FrameResult::NEW_FRAME) {
    state.SkipWithError("ilk yakalama başarısız (ekran 3840x2160 mi?)");
    return;
  }
  std::int16_t step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    step = static_cast<std::int16_t>((step + 1) % 16);
    const bool painted = painter.paint(static_cast<std::int16_t>(100 + step * 64), 100);
    state.ResumeTiming();
    if (!painted) {
      state.SkipWithError("X ekranına çizilemedi");
      break;
    }
    // The damage report is already on its way: the time-out only bounds a lost one.
    const FrameResult r = (*grabber)->acquire_frame(picture, std::chrono::milliseconds(1000));
    if (r != FrameResult::NEW_FRAME) {
      state.SkipWithError(r == FrameResult::ERROR ? "yakalama hatası"
                                                  : "hasar bildirimine rağmen yeni kare gelmedi");
      break;
    }
    benchmark::DoNotOptimize(picture.pixels().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w * h * 4));
}

// The grabber on a screen that does not change: what a pass costs that finds nothing to grab
// (its 5 ms wait is the time-out of the capture loop).
void BM_GrabUnchanged(benchmark::State& state) {
  X11CaptureBackend x = open_x11_capture_backend();
  ScreenEntry rect{"bench", 0, 0, 0, 0, 1920, 1080, true};
  auto grabber = x.displays->open_output(rect);
  if (!grabber) {
    state.SkipWithError(grabber.error().c_str());
    return;
  }
  Picture picture;
  (void)(*grabber)->acquire_frame(picture, std::chrono::milliseconds(5));
  for (auto _ : state) {
    if ((*grabber)->acquire_frame(picture, std::chrono::milliseconds(0)) !=
        FrameResult::NO_NEW_FRAME) {
      state.SkipWithError("değişmeyen ekrandan yeni kare geldi");
      break;
    }
  }
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0) * state.range(1) * 4);
  std::vector<std::uint8_t> src(bytes, 7), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

#define SIZES Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Grab)->SIZES->UseRealTime();
BENCHMARK(BM_GrabUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->SIZES;

}  // namespace
}  // namespace bz::cekirdek
