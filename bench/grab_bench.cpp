// Grabbing a 1080p and a 4K rectangle of the X screen (run under a 3840×2160 Xvfb), against a
// plain copy of the same bytes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "ev/cekirdek/displays.h"

namespace bz::cekirdek {
namespace {

void BM_Grab(benchmark::State& state) {
  X11CaptureBackend x = open_x11_capture_backend();
  ScreenEntry rect{"bench",
                   0,
                   0,
                   0,
                   0,
                   static_cast<std::uint32_t>(state.range(0)),
                   static_cast<std::uint32_t>(state.range(1)),
                   true};
  auto grabber = x.displays->open_output(rect);
  if (!grabber) {
    state.SkipWithError(grabber.error().c_str());
    return;
  }
  Picture picture;
  for (auto _ : state) {
    if ((*grabber)->acquire_frame(picture, std::chrono::milliseconds(5)) !=
        FrameResult::NEW_FRAME) {
      state.SkipWithError("grab failed (is the screen 3840x2160?)");
      break;
    }
    benchmark::DoNotOptimize(picture.bgra.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture.bgra.size()));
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
BENCHMARK(BM_Grab)->SIZES;
BENCHMARK(BM_Memcpy)->SIZES;

}  // namespace
}  // namespace bz::cekirdek
