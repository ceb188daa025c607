#include "ev/cekirdek/frame_cost.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bz::cekirdek {
namespace {

constexpr std::uint32_t REDUCTION = 4;
constexpr std::uint32_t BLOCK = 8;

// Each reduced pixel is the mean of a 4×4 square; a part square at the edges is left out. With
// SSE2, 16 columns (4 reduced pixels) at a time.
void reduce(std::span<const std::uint8_t> luma, std::uint32_t width, std::uint32_t w,
            std::uint32_t h, std::vector<std::uint8_t>& out) {
  out.resize(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* rows[REDUCTION];
    for (std::uint32_t r = 0; r < REDUCTION; ++r) {
      rows[r] = luma.data() + std::size_t{y * REDUCTION + r} * width;
    }
    std::uint8_t* dst = out.data() + std::size_t{y} * w;
    std::uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
    const __m128i rounding = _mm_set1_epi32(8);
    for (; x + 4 <= w; x += 4) {
      __m128i low = zero, high = zero;  // column sums of the four rows, 16 bits each
      for (const std::uint8_t* row : rows) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * REDUCTION));
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
      }
      // Pairs of columns, then pairs of pairs: four sums of 4×4 squares.
      const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(low, ones), _mm_madd_epi16(high, ones));
      const __m128i squares =
          _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, ones), rounding), 4);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(squares, zero), zero);
      const int four = _mm_cvtsi128_si32(bytes);
      std::copy_n(reinterpret_cast<const std::uint8_t*>(&four), 4, dst + x);
    }
#endif
    for (; x < w; ++x) {
      std::uint32_t sum = 0;
      for (const std::uint8_t* row : rows) {
        const std::uint8_t* p = row + std::size_t{x} * REDUCTION;
        sum += p[0] + p[1] + p[2] + p[3];
      }
      dst[x] = static_cast<std::uint8_t>((sum + 8) / 16);
    }
  }
}

// Sums of absolute differences of 8×8 blocks: with SSE2 (every x86-64) two rows at a time.
#if defined(__SSE2__)
__m128i two_rows(const std::uint8_t* p, std::uint32_t stride) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

std::uint32_t total(__m128i sums) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}

std::uint32_t difference(const std::uint8_t* a, std::uint32_t a_stride, const std::uint8_t* b,
                         std::uint32_t b_stride) {
  __m128i sums = _mm_setzero_si128();
  for (std::uint32_t y = 0; y < BLOCK; y += 2) {
    sums = _mm_add_epi64(sums, _mm_sad_epu8(two_rows(a + y * a_stride, a_stride),
                                            two_rows(b + y * b_stride, b_stride)));
  }
  return total(sums);
}

std::uint32_t spread(const std::uint8_t* block, std::uint32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (std::uint32_t y = 0; y < BLOCK; y += 2) {
    sums = _mm_add_epi64(sums, _mm_sad_epu8(two_rows(block + y * stride, stride), zero));
  }
  const int mean = static_cast<int>((total(sums) + BLOCK * BLOCK / 2) / (BLOCK * BLOCK));
  const __m128i means = _mm_set1_epi8(static_cast<char>(mean));
  sums = zero;
  for (std::uint32_t y = 0; y < BLOCK; y += 2) {
    sums = _mm_add_epi64(sums, _mm_sad_epu8(two_rows(block + y * stride, stride), means));
  }
  return total(sums);
}
#else
std::uint32_t difference(const std::uint8_t* a, std::uint32_t a_stride, const std::uint8_t* b,
                         std::uint32_t b_stride) {
  std::uint32_t sum = 0;
  for (std::uint32_t y = 0; y < BLOCK; ++y) {
    for (std::uint32_t x = 0; x < BLOCK; ++x) {
      sum += static_cast<std::uint32_t>(std::abs(a[y * a_stride + x] - b[y * b_stride + x]));
    }
  }
  return sum;
}

std::uint32_t spread(const std::uint8_t* block, std::uint32_t stride) {
  std::uint32_t sum = 0;
  for (std::uint32_t y = 0; y < BLOCK; ++y) {
    for (std::uint32_t x = 0; x < BLOCK; ++x) sum += block[y * stride + x];
  }
  const int mean = static_cast<int>((sum + BLOCK * BLOCK / 2) / (BLOCK * BLOCK));
  std::uint32_t deviation = 0;
  for (std::uint32_t y = 0; y < BLOCK; ++y) {
    for (std::uint32_t x = 0; x < BLOCK; ++x) {
      deviation += static_cast<std::uint32_t>(std::abs(block[y * stride + x] - mean));
    }
  }
  return deviation;
}
#endif

}  // namespace

FrameEstimate FrameCost::next(std::span<const std::uint8_t> luma, std::uint32_t width,
                              std::uint32_t height) {
  const std::uint32_t w = width / REDUCTION, h = height / REDUCTION;
  if (luma.size() < std::size_t{width} * height || w < BLOCK || h < BLOCK) return {0, 1, 0, 0};
  reduce(luma, width, w, h, now_);
  const bool matched = w == width_ && h == height_ && !before_.empty();
  const std::uint32_t padded = w + 2 * REACH;
  double total = 0, spreads = 0, fresh = 0;
  std::size_t blocks = 0, changed = 0;
  for (std::uint32_t by = 0; by + BLOCK <= h; by += BLOCK) {
    for (std::uint32_t bx = 0; bx + BLOCK <= w; bx += BLOCK) {
      const std::uint8_t* block = now_.data() + std::size_t{by} * w + bx;
      ++blocks;
      const std::uint32_t own = spread(block, w);
      std::uint32_t best = own;
      spreads += own;
      if (matched) {
        // Unchanged blocks cost nothing; a changed one its best match or its spread.
        const std::uint8_t* place = before_.data() + std::size_t{by + REACH} * padded + bx + REACH;
        const std::uint32_t in_place = difference(block, w, place, padded);
        if (in_place > 0) ++changed;
        best = std::min(best, in_place);
        for (int dy = -REACH; dy <= REACH && best > 0; ++dy) {
          for (int dx = -REACH; dx <= REACH && best > 0; ++dx) {
            if (dx == 0 && dy == 0) continue;  // in_place, above
            best = std::min(
                best, difference(block, w, place + dy * static_cast<int>(padded) + dx, padded));
          }
        }
      } else {
        ++changed;
      }
      total += best;
      if (best == own) fresh += best;
    }
  }
  // The picture before, with its edges repeated REACH pixels outwards (as x264 extends its
  // references): content moving in at an edge matches the part still inside.
  before_.resize(std::size_t{padded} * (h + 2 * REACH));
  for (std::uint32_t y = 0; y < h + 2 * REACH; ++y) {
    const std::uint32_t from = std::min(h - 1, y > REACH ? y - REACH : 0);
    const std::uint8_t* src = now_.data() + std::size_t{from} * w;
    std::uint8_t* dst = before_.data() + std::size_t{y} * padded;
    std::fill_n(dst, REACH, src[0]);
    std::copy_n(src, w, dst + REACH);
    std::fill_n(dst + REACH + w, REACH, src[w - 1]);
  }
  width_ = w;
  height_ = h;
  return {total, blocks > 0 ? static_cast<double>(changed) / static_cast<double>(blocks) : 1.0,
          spreads, fresh};
}

}  // namespace bz::cekirdek
