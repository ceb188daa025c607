// BGRA to NV12: one band (the per-thread speed), the four bands on the calling thread, the
// capture thread's converter with its bands on three workers and the calling thread, libyuv's
// ARGBToNV12 and a plain copy of the same bytes, on the same desktop picture. The CPU column counts
// every thread of the process; the time column is wall-clock time.

#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench_pictures.h"
#include "ev/cekirdek/nv12.h"

namespace bz::cekirdek {
namespace {

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// range(2): the instruction set (0 baseline, 1 AVX2, 2 AVX-512).
void BM_OneBand(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto isa = static_cast<Nv12Isa>(state.range(2));
  const auto supported = supported_nv12_isas();
  if (std::find(supported.begin(), supported.end(), isa) == supported.end()) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  const auto src = bench::desktop_picture(w, h);
  std::vector<std::uint8_t> nv12(std::size_t{w} * h * 3 / 2);
  const std::span<std::uint8_t> all(nv12);
  const Nv12Band band{src, w, w, 0, all.first(std::size_t{w} * h), all.subspan(std::size_t{w} * h)};
  for (auto _ : state) {
    bgra_to_nv12_band(band, isa);
    benchmark::DoNotOptimize(nv12.data());
  }
  set_bytes(state, src.size());
}

void BM_FourBands(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto src = bench::desktop_picture(w, h);
  std::vector<std::uint8_t> nv12;
  for (auto _ : state) {
    if (!bgra_to_nv12(src, w, h, nv12)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(nv12.data());
  }
  set_bytes(state, src.size());
}

// range(2) 1: the bands on the workers, whatever the size.
void BM_Converter(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto src = bench::desktop_picture(w, h);
  std::vector<std::uint8_t> nv12;
  Nv12Converter converter(state.range(2) == 1 ? 0 : NV12_PARALLEL_FROM_PIXELS);
  for (auto _ : state) {
    if (!converter.convert(src, w, h, nv12)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(nv12.data());
  }
  set_bytes(state, src.size());
}

void BM_LibyuvARGBToNV12(benchmark::State& state) {
  const auto w = static_cast<int>(state.range(0));
  const auto h = static_cast<int>(state.range(1));
  const auto src = bench::desktop_picture(w, h);
  std::vector<std::uint8_t> nv12(static_cast<std::size_t>(w) * h * 3 / 2);
  for (auto _ : state) {
    libyuv::ARGBToNV12(src.data(), w * 4, nv12.data(), w, nv12.data() + std::size_t(w) * h, w, w,
                       h);
    benchmark::DoNotOptimize(nv12.data());
  }
  set_bytes(state, src.size());
}

void BM_Memcpy(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto src = bench::desktop_picture(w, h);
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  set_bytes(state, src.size());
}

#define SIZES Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_OneBand)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 2})
    ->ArgNames({"w", "h", "isa"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourBands)->SIZES->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Converter)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->ArgNames({"w", "h", "parallel"})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvARGBToNV12)->SIZES;
BENCHMARK(BM_Memcpy)->SIZES;

}  // namespace
}  // namespace bz::cekirdek
