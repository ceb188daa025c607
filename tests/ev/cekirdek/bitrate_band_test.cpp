#include "ev/cekirdek/bitrate_band.h"

#include <gtest/gtest.h>

namespace bz::cekirdek {
namespace {

TEST(BitrateBand, Table) {
  struct Case {
    std::uint8_t mode;
    std::uint64_t w, h;
    BitrateBand band;
  };
  const Case cases[] = {
      {0, 1920, 1080, {1'000'000, 9'331'200}},
      {1, 1920, 1080, {1'000'000, 4'665'600}},
      {2, 1920, 1080, {4'665'600, 13'996'800}},
      {7, 1920, 1080, {1'000'000, 9'331'200}},  // unknown modes are balanced
      {0, 1280, 720, {1'000'000, 4'147'200}},
      {0, 640, 480, {1'000'000, 2'000'000}},  // base raised to 2,000,000
      {1, 640, 480, {1'000'000, 2'000'000}},
      {2, 640, 480, {1'000'000, 3'000'000}},
      {0, 3840, 1080, {1'000'000, 16'000'000}},  // base capped
      {0, 0, 0, {1'000'000, 2'000'000}},
      // 4,000 × 3,000 × 450 does not fit 32 bits; wrapped, it would give a band of 2,000,000.
      {0, 4000, 3000, {1'000'000, 16'000'000}},
      // An all-screens box far beyond any display.
      {2, 100'000, 100'000, {8'000'000, 24'000'000}},
      {0, UINT32_MAX, UINT32_MAX, {1'000'000, 16'000'000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitrate_band(c.mode, c.w, c.h), c.band) << int{c.mode} << " " << c.w << "x" << c.h;
  }
}

TEST(BitrateBand, Clamp) {
  EXPECT_EQ(clamp_to_band(4'000'000, bitrate_band(2, 1920, 1080)), 4'665'600u);
  EXPECT_EQ(clamp_to_band(4'000'000, bitrate_band(0, 1920, 1080)), 4'000'000u);
  EXPECT_EQ(clamp_to_band(20'000'000, bitrate_band(0, 1920, 1080)), 9'331'200u);
  EXPECT_EQ(clamp_to_band(0, bitrate_band(0, 1920, 1080)), 1'000'000u);
}

}  // namespace
}  // namespace bz::cekirdek
