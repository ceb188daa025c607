// The x264 encoder as the capture thread uses it: milliseconds per frame and the bitrate achieved
// over 10 s of 30 frames a second, for a static desktop, scrolling text and full motion.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_pictures.h"
#include "ev/cekirdek/h264_encoder.h"
#include "ev/cekirdek/nv12.h"

namespace bz::cekirdek {
namespace {

constexpr std::uint32_t TARGET = 4'000'000;  // the session's starting target
constexpr int FRAMES = 300;                  // 10 s at 30 frames a second

enum Content { STATIC_DESKTOP, SCROLLING_TEXT, FULL_MOTION };

void BM_Encode(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto content = static_cast<Content>(state.range(2));
  auto encoder = create_h264_encoder(w, h, TARGET);
  if (!encoder) {
    state.SkipWithError(encoder.error().c_str());
    return;
  }
  std::unique_ptr<bench::ScrollingText> text;
  std::unique_ptr<bench::FullMotion> motion;
  if (content == SCROLLING_TEXT) text = std::make_unique<bench::ScrollingText>(w, h);
  if (content == FULL_MOTION) motion = std::make_unique<bench::FullMotion>(w, h);
  bench::Bgra bgra = bench::desktop_picture(w, h);
  std::vector<std::uint8_t> nv12;
  if (!bgra_to_nv12(bgra, w, h, nv12)) state.SkipWithError("conversion failed");

  std::uint64_t n = 0, bytes = 0;
  for (auto _ : state) {
    if (content != STATIC_DESKTOP) {
      state.PauseTiming();
      if (text) text->frame(n, bgra);
      if (motion) motion->frame(n, bgra);
      (void)bgra_to_nv12(bgra, w, h, nv12);
      state.ResumeTiming();
    }
    // As the capture loop says it: a static desktop is unchanged after its first frame.
    const PictureChange change =
        content == STATIC_DESKTOP && n > 0 ? PictureChange::UNCHANGED : PictureChange::CHANGED;
    auto au = (*encoder)->encode_nv12_frame(nv12, n++, change);
    if (!au) {
      state.SkipWithError(au.error().c_str());
      break;
    }
    bytes += au->size();
  }
  const double seconds = static_cast<double>(n) / 30.0;
  state.counters["kbps"] = static_cast<double>(bytes) * 8 / seconds / 1000;
  state.counters["of_target"] = static_cast<double>(bytes) * 8 / seconds / TARGET;
}

void contents(benchmark::internal::Benchmark* b) {
  for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (int c : {STATIC_DESKTOP, SCROLLING_TEXT, FULL_MOTION}) {
      b->Args({size.first, size.second, c});
    }
  }
  b->ArgNames({"w", "h", "content"});
}
// x264 encodes on threads of its own: the CPU column counts every thread of the process, and the
// time column is wall-clock time.
BENCHMARK(BM_Encode)
    ->Apply(contents)
    ->Iterations(FRAMES)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bz::cekirdek
