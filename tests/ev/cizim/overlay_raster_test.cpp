// The overlay's picture without a window system: pen widths, dots, lines, colours and the edges.

#include "ev/cizim/overlay_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

namespace bz::cizim {
namespace {

TEST(OverlayRaster, PenWidthFollowsTheHeight) {
  const std::pair<std::uint32_t, int> cases[] = {
      {1, 3}, {720, 3}, {879, 3}, {880, 4}, {1080, 4}, {2160, 9}, {2199, 9}, {2200, 10}, {8000, 10}};
  for (const auto& [height, width] : cases) EXPECT_EQ(pen_width(height), width) << height;
}

TEST(OverlayRaster, ALonePointLeavesARoundDotOfThePenWidth) {
  const Stroke dot{.id = 1, .colour = 2, .points = {{0.5f, 0.5f}}};
  const OverlayRaster r = rasterise({dot}, 200, 100);  // pen 3: radius 1.5 around (100,50)-(101,50)
  EXPECT_EQ(r.at(100, 50), 3);
  EXPECT_EQ(r.at(101, 50), 3);
  EXPECT_EQ(r.at(99, 49), 3);
  EXPECT_EQ(r.at(102, 51), 3);
  EXPECT_EQ(r.at(98, 50), 0);
  EXPECT_EQ(r.at(103, 50), 0);
  EXPECT_EQ(r.at(100, 52), 0);
  int painted = 0;
  for (std::uint8_t p : r.pixels()) painted += p != 0;
  EXPECT_EQ(painted, 12);  // two overlapping 3×3 blocks
}

TEST(OverlayRaster, APolylineIsPaintedAlongEverySegmentAndOnlyThere) {
  // An L: across the top, then down the right, in blue, on a 1080-high canvas (pen 4).
  const Stroke l{.id = 1, .colour = 3, .points = {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.9f}}};
  const OverlayRaster r = rasterise({l}, 1000, 1080);
  const auto y = static_cast<int>(0.1f * 1080.0f);
  for (int x = 100; x <= 500; x += 25) EXPECT_EQ(r.at(x, y), 4) << x;
  for (int yy = y; yy <= static_cast<int>(0.9f * 1080.0f); yy += 40) EXPECT_EQ(r.at(500, yy), 4) << yy;
  // Two pixels on each side of the line, nothing at three.
  EXPECT_EQ(r.at(300, y - 2), 4);
  EXPECT_EQ(r.at(300, y + 2), 4);
  EXPECT_EQ(r.at(300, y - 3), 0);
  EXPECT_EQ(r.at(300, y + 3), 0);
  EXPECT_EQ(r.at(300, 500), 0);  // inside the L's corner, off the lines
  EXPECT_EQ(r.at(90, y), 0);
}

TEST(OverlayRaster, LaterStrokesPaintOverEarlierOnesInTheirOwnColour) {
  const Stroke red{.id = 1, .colour = 0, .points = {{0, 0.5f}, {1, 0.5f}}};
  const Stroke amber{.id = 2, .colour = 1, .points = {{0.5f, 0}, {0.5f, 1}}};
  const Stroke odd{.id = 3, .colour = 7, .points = {{0.1f, 0.1f}}};  // masked to 0..3
  const OverlayRaster r = rasterise({red, amber, odd}, 100, 100);
  EXPECT_EQ(r.at(20, 50), 1);
  EXPECT_EQ(r.at(50, 50), 2);
  EXPECT_EQ(r.at(50, 20), 2);
  EXPECT_EQ(r.at(10, 10), 4);
}

TEST(OverlayRaster, PointsOnTheEdgesAndFarOutsideAreClippedNotWrapped) {
  const Stroke edges{.id = 1, .colour = 0, .points = {{1, 1}, {0, 1}, {1, 0}}};
  const float huge = std::numeric_limits<float>::max();
  const Stroke wild{.id = 2, .colour = 1, .points = {{huge, huge}, {-huge, 0.5f}, {NAN, NAN}}};
  const OverlayRaster r = rasterise({edges, wild}, 64, 48);
  EXPECT_EQ(r.at(63, 47), 1);
  EXPECT_EQ(r.at(0, 47), 1);
  EXPECT_NE(r.at(63, 0), 0);
  EXPECT_EQ(r.at(0, 0), 2);  // the NaN point maps to the corner
  EXPECT_EQ(r.width(), 64u);
  const OverlayRaster tiny = rasterise({edges}, 0, 0);
  EXPECT_EQ(tiny.width(), 1u);
  EXPECT_EQ(tiny.height(), 1u);
}

}  // namespace
}  // namespace bz::cizim
