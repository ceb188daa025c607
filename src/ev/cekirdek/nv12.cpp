#include "ev/cekirdek/nv12.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <exception>
#include <thread>

namespace bz::cekirdek {
namespace {

// The plain loops below are written so that the compiler vectorises them. They are compiled once
// per instruction set (the wrappers below) and the best one the processor has is picked at run
// time. All give the same bytes: only integer adds, multiplies, masks and shifts are used.
static_assert(std::endian::native == std::endian::little, "the chroma sums read BGRA as words");

[[gnu::always_inline]] inline void convert_rows(const std::uint8_t* __restrict source,
                                                std::size_t stride, std::size_t width,
                                                std::size_t rows, std::uint8_t* __restrict y,
                                                std::uint8_t* __restrict uv) {
  // Indices are size_t: with 32-bit unsigned ones the compiler must allow for wrap-around and
  // cannot see the strided loads. Every intermediate fits 16 bits (luma sums up to 56,228, chroma
  // terms within ±28,688), and saying so lets the vectoriser use 16-bit lanes.
  const std::size_t pairs = width / 2;
  for (std::size_t j = 0; j + 1 < rows; j += 2) {
    const std::uint8_t* s0 = source + j * stride;
    const std::uint8_t* s1 = s0 + stride;
    std::uint8_t* y0 = y + j * width;
    std::uint8_t* y1 = y0 + width;
    std::uint8_t* c = uv + j / 2 * width;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = s0 + 4 * x;
      const auto sum = static_cast<std::uint16_t>(66 * p[2] + 129 * p[1] + 25 * p[0] + 128);
      y0[x] = static_cast<std::uint8_t>((sum >> 8) + 16);
    }
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = s1 + 4 * x;
      const auto sum = static_cast<std::uint16_t>(66 * p[2] + 129 * p[1] + 25 * p[0] + 128);
      y1[x] = static_cast<std::uint8_t>((sum >> 8) + 16);
    }
    for (std::size_t m = 0; m < pairs; ++m) {
      // The 2×2 block as two 8-byte words; masking out every other byte leaves 16-bit fields
      // (blue, red, blue, red and green, alpha, green, alpha) that sum without overflow.
      std::uint64_t top, bottom;
      std::memcpy(&top, s0 + 8 * m, 8);
      std::memcpy(&bottom, s1 + 8 * m, 8);
      constexpr std::uint64_t EVERY_OTHER_BYTE = 0x00ff00ff00ff00ffull;
      const std::uint64_t br = (top & EVERY_OTHER_BYTE) + (bottom & EVERY_OTHER_BYTE);
      const std::uint64_t ga = ((top >> 8) & EVERY_OTHER_BYTE) + ((bottom >> 8) & EVERY_OTHER_BYTE);
      const auto blue = static_cast<std::int16_t>(((br & 0xffff) + ((br >> 32) & 0xffff)) >> 2);
      const auto red =
          static_cast<std::int16_t>((((br >> 16) & 0xffff) + ((br >> 48) & 0xffff)) >> 2);
      const auto green = static_cast<std::int16_t>(((ga & 0xffff) + ((ga >> 32) & 0xffff)) >> 2);
      const auto u = static_cast<std::int16_t>(-38 * red - 74 * green + 112 * blue + 128);
      const auto v = static_cast<std::int16_t>(112 * red - 94 * green - 18 * blue + 128);
      c[2 * m] = static_cast<std::uint8_t>((u >> 8) + 128);
      c[2 * m + 1] = static_cast<std::uint8_t>((v >> 8) + 128);
    }
  }
}

using RowsFunction = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                              std::uint8_t*, std::uint8_t*);

[[gnu::target("avx512f,avx512bw,avx512vl")]] void convert_rows_avx512(
    const std::uint8_t* source, std::size_t stride, std::size_t width, std::size_t rows,
    std::uint8_t* y, std::uint8_t* uv) {
  convert_rows(source, stride, width, rows, y, uv);
}

[[gnu::target("avx2")]] void convert_rows_avx2(const std::uint8_t* source, std::size_t stride,
                                               std::size_t width, std::size_t rows, std::uint8_t* y,
                                               std::uint8_t* uv) {
  convert_rows(source, stride, width, rows, y, uv);
}

void convert_rows_baseline(const std::uint8_t* source, std::size_t stride, std::size_t width,
                           std::size_t rows, std::uint8_t* y, std::uint8_t* uv) {
  convert_rows(source, stride, width, rows, y, uv);
}

RowsFunction rows_function(Nv12Isa isa) {
  switch (isa) {
    case Nv12Isa::AVX512:
      return convert_rows_avx512;
    case Nv12Isa::AVX2:
      return convert_rows_avx2;
    case Nv12Isa::BASELINE:
      break;
  }
  return convert_rows_baseline;
}

}  // namespace

std::vector<Nv12Isa> supported_nv12_isas() {
  std::vector<Nv12Isa> isas{Nv12Isa::BASELINE};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) isas.push_back(Nv12Isa::AVX2);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl")) {
    isas.push_back(Nv12Isa::AVX512);
  }
  return isas;
}

Nv12Isa best_nv12_isa() {
  static const Nv12Isa best = supported_nv12_isas().back();
  return best;
}

FrameSize nv12_frame_size(std::uint32_t source_width, std::uint32_t source_height) {
  return {source_width & ~1u, source_height & ~1u};
}

std::uint32_t nv12_rows_per_band(std::uint32_t height) {
  const std::uint32_t quarter = height / 4 + (height % 4 != 0 ? 1 : 0);
  return (quarter + 1) & ~1u;
}

void bgra_to_nv12_band(const Nv12Band& band, Nv12Isa isa) {
  if (band.width == 0) return;
  const std::size_t stride = std::size_t{band.source_width} * 4;
  const std::size_t rows = band.y.size() / band.width;
  rows_function(isa)(band.source.data() + band.first_row * stride, stride, band.width, rows,
                     band.y.data(), band.uv.data());
}

void bgra_to_nv12_band(const Nv12Band& band) { bgra_to_nv12_band(band, best_nv12_isa()); }

Result<void> bgra_to_nv12(std::span<const std::uint8_t> source, std::uint32_t source_width,
                          std::uint32_t source_height, std::vector<std::uint8_t>& nv12) {
  const FrameSize frame = nv12_frame_size(source_width, source_height);
  const std::size_t luma = std::size_t{frame.width} * frame.height;
  nv12.resize(luma * 3 / 2);
  if (frame.empty()) return {};
  if (source.size() < std::size_t{source_width} * source_height * 4) {
    return fail("BGRA kaynağı resim boyutundan küçük.");
  }

  const std::uint32_t rows = nv12_rows_per_band(frame.height);
  const std::span<std::uint8_t> y_plane(nv12.data(), luma);
  const std::span<std::uint8_t> uv_plane(nv12.data() + luma, luma / 2);
  const std::size_t y_slice = std::size_t{rows} * frame.width;
  const std::size_t uv_slice = y_slice / 2;

  std::jthread workers[4];
  try {
    std::uint32_t band = 0;
    for (std::size_t y_at = 0, uv_at = 0; y_at < luma && uv_at < luma / 2;
         y_at += y_slice, uv_at += uv_slice, ++band) {
      Nv12Band part{source,
                    source_width,
                    frame.width,
                    band * rows,
                    y_plane.subspan(y_at, std::min(y_slice, luma - y_at)),
                    uv_plane.subspan(uv_at, std::min(uv_slice, luma / 2 - uv_at))};
      workers[band] = std::jthread([part] { bgra_to_nv12_band(part); });
    }
  } catch (const std::exception&) {
    return fail("Renk dönüştürme iş parçacığı başlatılamadı.");
  }
  return {};  // the jthreads join here, before the frame is used
}

}  // namespace bz::cekirdek
