#include "ev/cekirdek/frame_cost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bz::cekirdek::frame_cost_test {
namespace {

constexpr std::uint32_t W = 320, H = 240;
using Plane = std::vector<std::uint8_t>;

// A desktop-like luma plane larger than the picture: dark glyph-sized marks on light lines, so
// a shifted picture can only be matched at its shift.
Plane page(std::uint32_t w, std::uint32_t h, unsigned seed) {
  Plane p(std::size_t{w} * h);
  std::mt19937 random(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool ink = y % 12 < 8 && x % 6 < 5 && (random() % 3 == 0);
      p[std::size_t{y} * w + x] =
          ink ? 30 : static_cast<std::uint8_t>(210 + (x / 16 + y / 16) % 20);
    }
  }
  return p;
}

// The W × H window of `big` (BW wide) at (left, top).
Plane window(const Plane& big, std::uint32_t bw, std::uint32_t left, std::uint32_t top) {
  Plane out(std::size_t{W} * H);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      out[std::size_t{y} * W + x] = big[std::size_t{y + top} * bw + x + left];
    }
  }
  return out;
}

TEST(FrameCost, FindsWhatMovedAndWhatIsNew) {
  constexpr std::uint32_t BW = W + 64, BH = H + 64;
  const Plane big = page(BW, BH, 1);
  const Plane start = window(big, BW, 16, 16);
  Plane inverted = start;
  for (auto& v : inverted) v = static_cast<std::uint8_t>(255 - v);
  Plane patched = start;
  for (std::uint32_t y = 64; y < 80; ++y) {
    for (std::uint32_t x = 64; x < 80; ++x) patched[std::size_t{y} * W + x] ^= 0x80;
  }
  constexpr double BLOCKS = (W / 4 / 8) * (H / 4 / 8);  // 8×8 blocks of the quarter picture

  FrameCost probe;
  const FrameEstimate first = probe.next(start, W, H);
  EXPECT_GT(first.spread, 0);
  EXPECT_EQ(first.cost, first.spread) << "the first picture is all new";
  EXPECT_EQ(first.changed_share, 1);

  struct Case {
    std::string what;
    Plane picture;
    double most_cost;   // of the picture's spread
    double least_cost;  // of the picture's spread
    double share;       // changed share, exactly
  };
  // Each case is measured against the start picture.
  const std::vector<Case> cases = {
      {"the same picture", start, 0, 0, 0},
      {"scrolled by 4 pixels each way", window(big, BW, 20, 20), 0.1, 0, -1},
      {"scrolled by 40 pixels", window(big, BW, 56, 16), 1, 0.6, -1},
      {"inverted", inverted, 1, 0.9, 1},
      {"one 16×16 patch", patched, 0.05, 0, 1 / BLOCKS},
  };
  for (const Case& c : cases) {
    FrameCost cost;
    cost.next(start, W, H);
    const FrameEstimate e = cost.next(c.picture, W, H);
    EXPECT_LE(e.cost, c.most_cost * e.spread) << c.what;
    EXPECT_GE(e.cost, c.least_cost * e.spread) << c.what;
    if (c.share >= 0) {
      EXPECT_DOUBLE_EQ(e.changed_share, c.share) << c.what;
    } else {
      EXPECT_GT(e.changed_share, 0.9) << c.what;
    }
  }
}

TEST(FrameCost, APictureOfAnotherSizeStartsOverAndATinyOneCostsNothing) {
  FrameCost cost;
  cost.next(page(W, H, 2), W, H);
  const Plane other = page(W * 2, H, 2);
  const FrameEstimate e = cost.next(other, W * 2, H);
  EXPECT_EQ(e.changed_share, 1);
  EXPECT_EQ(e.cost, e.spread);
  // Smaller than one block of the quarter picture, or a plane shorter than its size.
  EXPECT_EQ(cost.next(Plane(16 * 16, 0), 16, 16).cost, 0);
  EXPECT_EQ(cost.next(Plane(10, 0), W, H).cost, 0);
}

}  // namespace
}  // namespace bz::cekirdek::frame_cost_test
