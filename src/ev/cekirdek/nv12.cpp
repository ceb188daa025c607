#include "ev/cekirdek/nv12.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <exception>

namespace bz::cekirdek {
namespace {

// Each instruction set has its own build of the row loops and the best one the processor has is
// picked at run time. All give the same bytes: only exact integer arithmetic is used.
static_assert(std::endian::native == std::endian::little, "the loops read BGRA as words");

// The functions between BZ_TARGET_BEGIN and BZ_TARGET_END are compiled for the named instruction
// sets, in GCC's form or clang's.
#define BZ_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define BZ_TARGET_BEGIN(features) \
  BZ_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define BZ_TARGET_END BZ_PRAGMA(clang attribute pop)
#else
#define BZ_TARGET_BEGIN(features) BZ_PRAGMA(GCC push_options) BZ_PRAGMA(GCC target(features))
#define BZ_TARGET_END BZ_PRAGMA(GCC pop_options)
#endif

// The portable loops: the baseline build, and the rows narrower than one vector step.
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

// The vector loops (AVX2 and AVX-512, the same steps at two widths). Each step reads STEP pixels
// of two rows and writes STEP bytes of each Y row and STEP bytes (STEP / 2 U,V pairs) of the UV
// row. Every intermediate is exact:
//  - Luma: a shuffle turns each pixel B,G,R,A into B,G,R,G, so pmaddubsw gives the words
//    25·B + 67·G ≤ 23,460 and 66·R + 62·G ≤ 32,640 (no saturation) and pmaddwd adds them up to
//    25·B + 129·G + 66·R in 32 bits. The rounding 128 and the offset 16 << 8 go in as one add
//    that stays below 2^16, so an unsigned 16-bit shift gives Y.
//  - Chroma: a shuffle puts the two pixels of a block row side by side per channel, pmaddubsw
//    with ones sums them, the two rows are added (≤ 1,020) and shifted: the floored 2×2 averages,
//    packed back to bytes B̄,Ḡ,R̄,Ā per block. pmaddubsw with (112, −74, 112, 0) gives
//    112·B̄ − 74·Ḡ and 112·R̄; on the block rotated to R̄,Ā,B̄,Ḡ with (−38, 0, −18, −94) it gives
//    −38·R̄ and −18·B̄ − 94·Ḡ. Their sums are U and V side by side, within ±28,688 with the
//    rounding; an arithmetic shift floors, the signed pack is exact (−112 … 112) and flipping the
//    top bit adds 128.
// Packs work within 128-bit lanes; one dword permutation puts each output back in order. The
// last step of a row is moved back to end at the last column and rewrites some bytes with the
// same values. Rows narrower than one step take the portable loop.

constexpr std::int32_t bytes4(int b0, int b1, int b2, int b3) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(b0 & 0xff) | static_cast<std::uint32_t>(b1 & 0xff) << 8 |
      static_cast<std::uint32_t>(b2 & 0xff) << 16 | static_cast<std::uint32_t>(b3 & 0xff) << 24);
}
constexpr std::int32_t LUMA_WEIGHTS = bytes4(25, 67, 66, 62);
constexpr std::int32_t CHROMA_WEIGHTS = bytes4(112, -74, 112, 0);
constexpr std::int32_t ROTATED_CHROMA_WEIGHTS = bytes4(-38, 0, -18, -94);
constexpr std::int16_t LUMA_ROUND = 128 + (16 << 8);
constexpr std::int16_t CHROMA_ROUND = 128;

// Byte shuffles, the same in each 16-byte lane: B,G,R,A to B,G,R,G; two pixels to their channels
// side by side; B̄,Ḡ,R̄,Ā to R̄,Ā,B̄,Ḡ.
using LanePattern = std::uint8_t[16];
alignas(16) constexpr LanePattern LUMA_SHUFFLE = {0, 1, 2,  1, 4,  5,  6,  5,
                                                  8, 9, 10, 9, 12, 13, 14, 13};
alignas(16) constexpr LanePattern PAIR_SHUFFLE = {0, 4,  1, 5,  2,  6,  3,  7,
                                                  8, 12, 9, 13, 10, 14, 11, 15};
alignas(16) constexpr LanePattern ROTATE_SHUFFLE = {2,  3,  0, 1, 6,  7,  4,  5,
                                                    10, 11, 8, 9, 14, 15, 12, 13};

[[gnu::always_inline]] inline __m128i lane_pattern(const LanePattern& bytes) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

BZ_TARGET_BEGIN("avx2")

[[gnu::always_inline]] inline __m256i in_each_lane_avx2(__m128i v) {
  return _mm256_broadcastsi128_si256(v);
}

// 32 Y bytes from 32 pixels.
[[gnu::always_inline]] inline __m256i luma_avx2(const __m256i (&px)[4]) {
  const __m256i shuffle = in_each_lane_avx2(lane_pattern(LUMA_SHUFFLE));
  const __m256i weights = _mm256_set1_epi32(LUMA_WEIGHTS);
  __m256i sums[4];
  for (int i = 0; i < 4; ++i) {
    const __m256i halves = _mm256_maddubs_epi16(_mm256_shuffle_epi8(px[i], shuffle), weights);
    sums[i] = _mm256_madd_epi16(halves, _mm256_set1_epi16(1));
  }
  const __m256i round = _mm256_set1_epi16(LUMA_ROUND);
  const __m256i lo =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_packus_epi32(sums[0], sums[1]), round), 8);
  const __m256i hi =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_packus_epi32(sums[2], sums[3]), round), 8);
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi),
                                     _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The U and V words (rounded and floored, not yet offset) of blocks of average bytes B̄,Ḡ,R̄,Ā.
[[gnu::always_inline]] inline __m256i chroma_words_avx2(__m256i means) {
  const __m256i rotate = in_each_lane_avx2(lane_pattern(ROTATE_SHUFFLE));
  const __m256i first = _mm256_maddubs_epi16(means, _mm256_set1_epi32(CHROMA_WEIGHTS));
  const __m256i second = _mm256_maddubs_epi16(_mm256_shuffle_epi8(means, rotate),
                                              _mm256_set1_epi32(ROTATED_CHROMA_WEIGHTS));
  const __m256i sum =
      _mm256_add_epi16(_mm256_add_epi16(first, second), _mm256_set1_epi16(CHROMA_ROUND));
  return _mm256_srai_epi16(sum, 8);
}

// 32 UV bytes (16 blocks) from 32 pixels of each of two rows.
[[gnu::always_inline]] inline __m256i chroma_avx2(const __m256i (&top)[4],
                                                  const __m256i (&bottom)[4]) {
  const __m256i shuffle = in_each_lane_avx2(lane_pattern(PAIR_SHUFFLE));
  const __m256i ones = _mm256_set1_epi8(1);
  __m256i means[4];
  for (int i = 0; i < 4; ++i) {
    const __m256i t = _mm256_maddubs_epi16(_mm256_shuffle_epi8(top[i], shuffle), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom[i], shuffle), ones);
    means[i] = _mm256_srli_epi16(_mm256_add_epi16(t, b), 2);
  }
  const __m256i lo = chroma_words_avx2(_mm256_packus_epi16(means[0], means[1]));
  const __m256i hi = chroma_words_avx2(_mm256_packus_epi16(means[2], means[3]));
  const __m256i ordered = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(lo, hi),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  return _mm256_xor_si256(ordered, _mm256_set1_epi8(static_cast<char>(0x80)));
}

void convert_rows_avx2(const std::uint8_t* __restrict source, std::size_t stride, std::size_t width,
                       std::size_t rows, std::uint8_t* __restrict y, std::uint8_t* __restrict uv) {
  constexpr std::size_t STEP = 32;
  if (width < STEP) {
    convert_rows(source, stride, width, rows, y, uv);
    return;
  }
  for (std::size_t j = 0; j + 1 < rows; j += 2) {
    const std::uint8_t* s0 = source + j * stride;
    const std::uint8_t* s1 = s0 + stride;
    std::uint8_t* y0 = y + j * width;
    std::uint8_t* y1 = y0 + width;
    std::uint8_t* c = uv + j / 2 * width;
    for (std::size_t x = 0;; x = std::min(x + STEP, width - STEP)) {
      __m256i top[4], bottom[4];
      for (int i = 0; i < 4; ++i) {
        top[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 4 * x + 32 * i));
        bottom[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 4 * x + 32 * i));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), luma_avx2(top));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), luma_avx2(bottom));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + x), chroma_avx2(top, bottom));
      if (x + STEP == width) break;
    }
  }
}

BZ_TARGET_END

BZ_TARGET_BEGIN("avx512f,avx512bw,avx512vl")

// The masked forms with all bits set: GCC 12's unmasked _mm512_broadcast_i32x4 and
// _mm512_permutexvar_epi32 trip -Wmaybe-uninitialized inside their own header.
constexpr __mmask16 ALL_LANES = 0xffff;

[[gnu::always_inline]] inline __m512i in_each_lane_avx512(__m128i v) {
  return _mm512_maskz_broadcast_i32x4(ALL_LANES, v);
}

[[gnu::always_inline]] inline __m512i in_order_avx512(__m512i packed) {
  // Undoes the in-lane packs of four vectors.
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm512_maskz_permutexvar_epi32(ALL_LANES, order, packed);
}

// 64 Y bytes from 64 pixels.
[[gnu::always_inline]] inline __m512i luma_avx512(const __m512i (&px)[4]) {
  const __m512i shuffle = in_each_lane_avx512(lane_pattern(LUMA_SHUFFLE));
  const __m512i weights = _mm512_set1_epi32(LUMA_WEIGHTS);
  __m512i sums[4];
  for (int i = 0; i < 4; ++i) {
    const __m512i halves = _mm512_maddubs_epi16(_mm512_shuffle_epi8(px[i], shuffle), weights);
    sums[i] = _mm512_madd_epi16(halves, _mm512_set1_epi16(1));
  }
  const __m512i round = _mm512_set1_epi16(LUMA_ROUND);
  const __m512i lo =
      _mm512_srli_epi16(_mm512_add_epi16(_mm512_packus_epi32(sums[0], sums[1]), round), 8);
  const __m512i hi =
      _mm512_srli_epi16(_mm512_add_epi16(_mm512_packus_epi32(sums[2], sums[3]), round), 8);
  return in_order_avx512(_mm512_packus_epi16(lo, hi));
}

// The U and V words (rounded and floored, not yet offset) of blocks of average bytes B̄,Ḡ,R̄,Ā.
[[gnu::always_inline]] inline __m512i chroma_words_avx512(__m512i means) {
  const __m512i rotate = in_each_lane_avx512(lane_pattern(ROTATE_SHUFFLE));
  const __m512i first = _mm512_maddubs_epi16(means, _mm512_set1_epi32(CHROMA_WEIGHTS));
  const __m512i second = _mm512_maddubs_epi16(_mm512_shuffle_epi8(means, rotate),
                                              _mm512_set1_epi32(ROTATED_CHROMA_WEIGHTS));
  const __m512i sum =
      _mm512_add_epi16(_mm512_add_epi16(first, second), _mm512_set1_epi16(CHROMA_ROUND));
  return _mm512_srai_epi16(sum, 8);
}

// 64 UV bytes (32 blocks) from 64 pixels of each of two rows.
[[gnu::always_inline]] inline __m512i chroma_avx512(const __m512i (&top)[4],
                                                    const __m512i (&bottom)[4]) {
  const __m512i shuffle = in_each_lane_avx512(lane_pattern(PAIR_SHUFFLE));
  const __m512i ones = _mm512_set1_epi8(1);
  __m512i means[4];
  for (int i = 0; i < 4; ++i) {
    const __m512i t = _mm512_maddubs_epi16(_mm512_shuffle_epi8(top[i], shuffle), ones);
    const __m512i b = _mm512_maddubs_epi16(_mm512_shuffle_epi8(bottom[i], shuffle), ones);
    means[i] = _mm512_srli_epi16(_mm512_add_epi16(t, b), 2);
  }
  const __m512i lo = chroma_words_avx512(_mm512_packus_epi16(means[0], means[1]));
  const __m512i hi = chroma_words_avx512(_mm512_packus_epi16(means[2], means[3]));
  const __m512i ordered = in_order_avx512(_mm512_packs_epi16(lo, hi));
  return _mm512_xor_si512(ordered, _mm512_set1_epi8(static_cast<char>(0x80)));
}

void convert_rows_avx512(const std::uint8_t* __restrict source, std::size_t stride,
                         std::size_t width, std::size_t rows, std::uint8_t* __restrict y,
                         std::uint8_t* __restrict uv) {
  constexpr std::size_t STEP = 64;
  if (width < STEP) {
    convert_rows(source, stride, width, rows, y, uv);
    return;
  }
  for (std::size_t j = 0; j + 1 < rows; j += 2) {
    const std::uint8_t* s0 = source + j * stride;
    const std::uint8_t* s1 = s0 + stride;
    std::uint8_t* y0 = y + j * width;
    std::uint8_t* y1 = y0 + width;
    std::uint8_t* c = uv + j / 2 * width;
    for (std::size_t x = 0;; x = std::min(x + STEP, width - STEP)) {
      __m512i top[4], bottom[4];
      for (int i = 0; i < 4; ++i) {
        top[i] = _mm512_loadu_si512(s0 + 4 * x + 64 * i);
        bottom[i] = _mm512_loadu_si512(s1 + 4 * x + 64 * i);
      }
      _mm512_storeu_si512(y0 + x, luma_avx512(top));
      _mm512_storeu_si512(y1 + x, luma_avx512(bottom));
      _mm512_storeu_si512(c + x, chroma_avx512(top, bottom));
      if (x + STEP == width) break;
    }
  }
}

BZ_TARGET_END

void convert_rows_baseline(const std::uint8_t* source, std::size_t stride, std::size_t width,
                           std::size_t rows, std::uint8_t* y, std::uint8_t* uv) {
  convert_rows(source, stride, width, rows, y, uv);
}

using RowsFunction = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                              std::uint8_t*, std::uint8_t*);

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

namespace {

// The bands of a frame, in order (at most four), or nothing for an empty frame.
std::vector<Nv12Band> bands_of(std::span<const std::uint8_t> source, std::uint32_t source_width,
                               FrameSize frame, std::vector<std::uint8_t>& nv12) {
  std::vector<Nv12Band> bands;
  const std::size_t luma = std::size_t{frame.width} * frame.height;
  if (frame.empty()) return bands;
  const std::uint32_t rows = nv12_rows_per_band(frame.height);
  const std::span<std::uint8_t> y_plane(nv12.data(), luma);
  const std::span<std::uint8_t> uv_plane(nv12.data() + luma, luma / 2);
  const std::size_t y_slice = std::size_t{rows} * frame.width;
  const std::size_t uv_slice = y_slice / 2;
  std::uint32_t band = 0;
  for (std::size_t y_at = 0, uv_at = 0; y_at < luma && uv_at < luma / 2;
       y_at += y_slice, uv_at += uv_slice, ++band) {
    bands.push_back({source, source_width, frame.width, band * rows,
                     y_plane.subspan(y_at, std::min(y_slice, luma - y_at)),
                     uv_plane.subspan(uv_at, std::min(uv_slice, luma / 2 - uv_at))});
  }
  return bands;
}

// Sizes `nv12` for the frame and checks the source; the frame size, or an error.
Result<FrameSize> prepare(std::span<const std::uint8_t> source, std::uint32_t source_width,
                          std::uint32_t source_height, std::vector<std::uint8_t>& nv12) {
  const FrameSize frame = nv12_frame_size(source_width, source_height);
  nv12.resize(std::size_t{frame.width} * frame.height * 3 / 2);
  if (!frame.empty() && source.size() < std::size_t{source_width} * source_height * 4) {
    return fail("BGRA kaynağı resim boyutundan küçük.");
  }
  return frame;
}

}  // namespace

Result<void> bgra_to_nv12(std::span<const std::uint8_t> source, std::uint32_t source_width,
                          std::uint32_t source_height, std::vector<std::uint8_t>& nv12) {
  auto frame = prepare(source, source_width, source_height, nv12);
  if (!frame) return Error{frame.error()};
  for (const Nv12Band& band : bands_of(source, source_width, *frame, nv12)) {
    bgra_to_nv12_band(band);
  }
  return {};
}

Nv12Converter::Nv12Converter(std::uint64_t parallel_from) : parallel_from_(parallel_from) {}

Nv12Converter::~Nv12Converter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool Nv12Converter::start_workers() {
  try {
    while (workers_.size() < WORKERS) {
      workers_.emplace_back(
          [this, index = workers_.size(), seen = generation_] { work(index, seen); });
    }
  } catch (const std::exception&) {
    return false;  // the workers started so far stay and are joined by the destructor
  }
  return true;
}

void Nv12Converter::work(std::size_t index, std::uint64_t seen) {
  for (;;) {
    Nv12Band job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || generation_ != seen; });
      if (ending_) return;
      seen = generation_;
      if (index >= jobs_.size()) continue;
      job = jobs_[index];
    }
    bgra_to_nv12_band(job);
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) done_.notify_one();
  }
}

Result<void> Nv12Converter::convert(std::span<const std::uint8_t> source,
                                    std::uint32_t source_width, std::uint32_t source_height,
                                    std::vector<std::uint8_t>& nv12) {
  auto frame = prepare(source, source_width, source_height, nv12);
  if (!frame) return Error{frame.error()};
  std::vector<Nv12Band> bands = bands_of(source, source_width, *frame, nv12);
  if (bands.size() < 2 || std::uint64_t{frame->width} * frame->height < parallel_from_) {
    for (const Nv12Band& band : bands) bgra_to_nv12_band(band);
    return {};
  }
  if (workers_.size() < WORKERS && !start_workers()) {
    return fail("Renk dönüştürme iş parçacığı başlatılamadı.");
  }
  // The calling thread converts the first band, the workers the others.
  const Nv12Band own = bands.front();
  {
    std::lock_guard lock(mutex_);
    jobs_.assign(bands.begin() + 1, bands.end());
    pending_ = jobs_.size();
    ++generation_;
  }
  wake_.notify_all();
  bgra_to_nv12_band(own);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  return {};
}

}  // namespace bz::cekirdek
