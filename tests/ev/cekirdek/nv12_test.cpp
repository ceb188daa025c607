#include "ev/cekirdek/nv12.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace bz::cekirdek {
namespace {

struct Bgra {
  std::uint8_t b, g, r, a;
};

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Bgra c) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    out[i] = c.b;
    out[i + 1] = c.g;
    out[i + 2] = c.r;
    out[i + 3] = c.a;
  }
  return out;
}

// Pixel by pixel, straight from the formulas, with no band split and no vector-friendly layout.
std::vector<std::uint8_t> reference_nv12(const std::vector<std::uint8_t>& src, std::uint32_t sw,
                                         std::uint32_t sh) {
  const std::uint32_t w = sw & ~1u;
  const std::uint32_t h = sh & ~1u;
  std::vector<std::uint8_t> out(std::size_t{w} * h * 3 / 2);
  auto px = [&](std::uint32_t x, std::uint32_t y, int channel) {
    return static_cast<int>(src[(std::size_t{y} * sw + x) * 4 + channel]);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const int v = ((66 * px(x, y, 2) + 129 * px(x, y, 1) + 25 * px(x, y, 0) + 128) >> 8) + 16;
      out[std::size_t{y} * w + x] = static_cast<std::uint8_t>(v);
    }
  }
  for (std::uint32_t j = 0; j < h / 2; ++j) {
    for (std::uint32_t m = 0; m < w / 2; ++m) {
      int avg[3];
      for (int ch = 0; ch < 3; ++ch) {
        avg[ch] = (px(2 * m, 2 * j, ch) + px(2 * m + 1, 2 * j, ch) + px(2 * m, 2 * j + 1, ch) +
                   px(2 * m + 1, 2 * j + 1, ch)) >>
                  2;
      }
      const int b = avg[0], g = avg[1], r = avg[2];
      const int u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
      const int v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
      const std::size_t at = std::size_t{w} * h + std::size_t{j} * w + 2 * m;
      out[at] = static_cast<std::uint8_t>(u);
      out[at + 1] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

// Converts the whole frame as one band with the given instruction set.
std::vector<std::uint8_t> one_band(const std::vector<std::uint8_t>& src, std::uint32_t sw,
                                   std::uint32_t sh, Nv12Isa isa) {
  const FrameSize f = nv12_frame_size(sw, sh);
  const std::size_t luma = std::size_t{f.width} * f.height;
  std::vector<std::uint8_t> out(luma * 3 / 2);
  const std::span<std::uint8_t> all(out);
  bgra_to_nv12_band({src, sw, f.width, 0, all.first(luma), all.subspan(luma)}, isa);
  return out;
}

TEST(Nv12, KnownColours) {
  struct Case {
    Bgra colour;
    std::uint8_t y, u, v;
  };
  const Case cases[] = {
      {{0, 0, 0, 255}, 16, 128, 128},
      {{255, 255, 255, 255}, 235, 128, 128},
      {{0, 0, 255, 255}, 82, 90, 240},   // red
      {{255, 0, 0, 255}, 41, 240, 110},  // blue
  };
  for (const Case& c : cases) {
    const auto src = solid(4, 4, c.colour);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(bgra_to_nv12(src, 4, 4, out).ok());
    ASSERT_EQ(out.size(), 24u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], c.y) << i;
    for (int i = 16; i < 24; i += 2) {
      EXPECT_EQ(out[i], c.u);
      EXPECT_EQ(out[i + 1], c.v);
    }
    // Wide enough for every vector loop, with a tail after each vector width.
    const auto wide = solid(130, 2, c.colour);
    for (const Nv12Isa isa : supported_nv12_isas()) {
      const auto frame = one_band(wide, 130, 2, isa);
      for (std::size_t i = 0; i < 130; ++i) ASSERT_EQ(frame[i], c.y) << i;
      for (std::size_t i = 260; i < frame.size(); i += 2) {
        ASSERT_EQ(frame[i], c.u) << i << " isa " << static_cast<int>(isa);
        ASSERT_EQ(frame[i + 1], c.v) << i << " isa " << static_cast<int>(isa);
      }
    }
  }
}

TEST(Nv12, RandomPicturesMatchThePerPixelFormulas) {
  struct Size {
    std::uint32_t w, h;
  };
  // Full HD, odd sizes (last column and row dropped), the smallest frame, and 10 rows (bands of
  // 4, 4 and 2), plus widths at, just past and between the vector steps (32 and 64 pixels), which
  // leave a tail after any vector width.
  const Size sizes[] = {{1920, 1080}, {1921, 1081}, {2, 2},   {6, 10},  {3, 10}, {70, 14},
                        {38, 1082},   {30, 2},      {32, 4},  {34, 2},  {63, 4}, {64, 2},
                        {66, 6},      {98, 2},      {130, 4}, {1366, 8}};
  // Bytes of any value, and bytes near the ends of the range, which drive every sum to its
  // extremes (whole 2×2 blocks of 0 and 255 in one channel and the opposite in the others).
  const auto any_byte = [](std::mt19937& r) { return static_cast<std::uint8_t>(r()); };
  const auto extreme_byte = [](std::mt19937& r) {
    constexpr std::uint8_t ENDS[] = {0, 1, 254, 255, 255};
    return ENDS[r() % 5];
  };
  std::mt19937 random(12345);
  for (const bool extreme : {false, true}) {
    for (const Size s : sizes) {
      std::vector<std::uint8_t> src(std::size_t{s.w} * s.h * 4);
      for (auto& byte : src) byte = extreme ? extreme_byte(random) : any_byte(random);
      const auto expected = reference_nv12(src, s.w, s.h);
      std::vector<std::uint8_t> out(7, 0xAA);  // a stale buffer of the wrong size
      ASSERT_TRUE(bgra_to_nv12(src, s.w, s.h, out).ok());
      EXPECT_EQ(out, expected) << s.w << "x" << s.h << " extreme " << extreme;
      // The converter's bands in parallel on its workers: the same bytes.
      Nv12Converter parallel(0);
      std::vector<std::uint8_t> banded(3, 0xAA);
      ASSERT_TRUE(parallel.convert(src, s.w, s.h, banded).ok());
      EXPECT_EQ(banded, expected) << s.w << "x" << s.h << " extreme " << extreme << " in bands";
      // Every instruction set this processor has, as one band over the whole frame.
      for (const Nv12Isa isa : supported_nv12_isas()) {
        EXPECT_EQ(one_band(src, s.w, s.h, isa), expected)
            << s.w << "x" << s.h << " extreme " << extreme << " isa " << static_cast<int>(isa);
      }
    }
  }
}

// One converter reused for frames of changing sizes and contents, in parallel and not, as the
// capture thread uses it across set-ups: every frame is right, none leaks into the next.
TEST(Nv12, ConverterReusedAcrossSizes) {
  struct Size {
    std::uint32_t w, h;
  };
  const Size sizes[] = {{3840, 2160}, {66, 10}, {1920, 1080}, {2, 2}, {1, 1}, {3840, 2160}};
  std::mt19937 random(99);
  Nv12Converter parallel(0), threshold;
  std::vector<std::uint8_t> a, b;
  for (int round = 0; round < 2; ++round) {
    for (const Size s : sizes) {
      std::vector<std::uint8_t> src(std::size_t{s.w} * s.h * 4);
      for (auto& byte : src) byte = static_cast<std::uint8_t>(random());
      const auto expected = reference_nv12(src, s.w, s.h);
      ASSERT_TRUE(parallel.convert(src, s.w, s.h, a).ok());
      ASSERT_TRUE(threshold.convert(src, s.w, s.h, b).ok());
      EXPECT_EQ(a, expected) << s.w << "x" << s.h;
      EXPECT_EQ(b, expected) << s.w << "x" << s.h;
    }
  }
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(parallel.convert(solid(16, 15, {1, 2, 3, 4}), 16, 16, out).ok());
}

TEST(Nv12, AlphaHasNoEffect) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> src(64 * 8 * 4);
  for (auto& byte : src) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> other = src;
  for (std::size_t i = 3; i < other.size(); i += 4) other[i] = static_cast<std::uint8_t>(~other[i]);
  std::vector<std::uint8_t> a, b;
  ASSERT_TRUE(bgra_to_nv12(src, 64, 8, a).ok());
  ASSERT_TRUE(bgra_to_nv12(other, 64, 8, b).ok());
  EXPECT_EQ(a, b);
}

TEST(Nv12, BandLayout) {
  EXPECT_EQ(nv12_rows_per_band(1080), 270u);
  EXPECT_EQ(nv12_rows_per_band(1082), 272u);
  EXPECT_EQ(nv12_rows_per_band(10), 4u);
  EXPECT_EQ(nv12_rows_per_band(2), 2u);
  EXPECT_EQ(nv12_rows_per_band(2160), 540u);
}

TEST(Nv12, TooSmallSourceGivesAnEmptyFrameWithoutFailing) {
  for (const auto& [w, h] :
       {std::pair{1u, 1u}, std::pair{1u, 100u}, std::pair{100u, 1u}, std::pair{0u, 0u}}) {
    const auto src = solid(w, h, {1, 2, 3, 4});
    std::vector<std::uint8_t> out(10, 1);
    EXPECT_TRUE(nv12_frame_size(w, h).empty());
    ASSERT_TRUE(bgra_to_nv12(src, w, h, out).ok());
    EXPECT_TRUE(out.empty());
  }
}

TEST(Nv12, SourceShorterThanItsSizeIsRefused) {
  const auto src = solid(16, 15, {1, 2, 3, 4});  // one row short of 16×16
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(bgra_to_nv12(src, 16, 16, out).ok());
}

}  // namespace
}  // namespace bz::cekirdek
