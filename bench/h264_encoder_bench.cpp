// The x264 encoder as the capture thread uses it: milliseconds per frame and the bitrate achieved
// over 10 s of 30 frames a second, for a static desktop (repeated with skip frames after its
// first), a changed desktop (the same desktop with a line of typing that grows every frame, so
// x264 encodes every frame), scrolling text and full motion.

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

enum Content { STATIC_DESKTOP, CHANGED_DESKTOP, SCROLLING_TEXT, FULL_MOTION };

// One more "character" typed into a line of the desktop: an 8×14 block of dark pixels at the
// frame's position, wrapping over 100 characters (what a keystroke changes on a real desktop).
void type_character(std::uint64_t n, std::uint32_t w, std::uint32_t h, bench::Bgra& bgra) {
  const std::uint32_t left = 200 + static_cast<std::uint32_t>(n % 100) * 9, top = h / 3;
  if (left + 8 > w || top + 14 > h) return;
  const std::uint8_t shade = (n / 100) % 2 == 0 ? 40 : 230;  // the next row of 100 erases
  for (std::uint32_t y = top; y < top + 14; ++y) {
    for (std::uint32_t x = left; x < left + 8; ++x) {
      std::uint8_t* px = &bgra[(std::size_t{y} * w + x) * 4];
      px[0] = px[1] = px[2] = ((x + y + n) % 3 == 0) ? 255 - shade : shade;
    }
  }
}

void BM_Encode(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto content = static_cast<Content>(state.range(2));
  constexpr const char* NAMES[] = {"static desktop", "changed desktop", "scrolling text",
                                   "full motion"};
  state.SetLabel(NAMES[content]);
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
      if (content == CHANGED_DESKTOP) type_character(n, w, h, bgra);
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
    for (int c : {STATIC_DESKTOP, CHANGED_DESKTOP, SCROLLING_TEXT, FULL_MOTION}) {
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
