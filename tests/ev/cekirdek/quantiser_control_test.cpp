#include "ev/cekirdek/quantiser_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>

namespace bz::cekirdek::quantiser_control_test {
namespace {

using Kind = QuantiserControl::Kind;
constexpr std::uint64_t PIXELS = 640 * 480;
constexpr std::uint32_t KBPS = 1000;

// A control after a key frame of `bytes` at quantiser 30 whose picture estimated `spread`.
QuantiserControl after_key(std::size_t bytes = 40'000, double spread = 400'000) {
  QuantiserControl control(KBPS, PIXELS);
  const FrameEstimate first{spread, 1, spread};
  control.quantiser(Kind::KEY, 0, first);
  control.encoded(Kind::KEY, 0, 30, bytes, first);
  return control;
}

TEST(QuantiserControl, ACostlierOrLaterChangeIsNeverCodedFiner) {
  // One pass after a key frame whose bytes have not gone out yet, and then a second later.
  for (std::uint64_t pass : {1u, 30u}) {
    int previous = QuantiserControl::FINEST;
    for (double estimate : {0.0, 1e3, 1e4, 5e4, 2e5, 4e5, 1e6}) {
      QuantiserControl control = after_key();
      const int q = control.quantiser(Kind::CHANGED, pass, {estimate, 1, 400'000});
      EXPECT_GE(q, previous) << "estimate " << estimate << " at pass " << pass;
      EXPECT_LE(q, QuantiserControl::COARSEST);
      previous = q;
    }
  }
  // The same change once the key frame has gone out gets a quantiser no coarser.
  QuantiserControl soon = after_key(), later = after_key();
  const FrameEstimate change{5e4, 1, 400'000};
  EXPECT_LE(later.quantiser(Kind::CHANGED, 40, change), soon.quantiser(Kind::CHANGED, 1, change));
  // A faster link, no coarser.
  QuantiserControl fast = after_key();
  fast.set_rate(KBPS * 4);
  EXPECT_LE(fast.quantiser(Kind::CHANGED, 1, change),
            after_key().quantiser(Kind::CHANGED, 1, change));
}

TEST(QuantiserControl, SharpeningStepsDownByThreeAtLeastUntilTheFinestAndWaitsForTheLink) {
  QuantiserControl control = after_key();
  EXPECT_FALSE(control.sharpening_fits(1)) << "the key frame's bytes are still on their way";
  std::uint64_t pass = 0;
  int shown = 30;
  int frames = 0;
  while (!control.finest() && frames < 20) {
    // The link carries the last frame's bytes before the next sharpening frame fits.
    std::uint64_t next = pass + 1;
    while (!control.sharpening_fits(next) && next < pass + 120) ++next;
    ASSERT_TRUE(control.sharpening_fits(next)) << "frame " << frames;
    const int q = control.quantiser(Kind::SHARPENING, next);
    EXPECT_LE(q, std::max(QuantiserControl::FINEST, shown - 3)) << "frame " << frames;
    EXPECT_LT(q, shown);
    EXPECT_GE(q, QuantiserControl::FINEST);
    // Bytes as the control predicts them: what it would give a picture half as costly.
    control.encoded(Kind::SHARPENING, next, q, 20'000);
    EXPECT_GT(control.backlog(), 0);
    shown = q;
    pass = next;
    ++frames;
  }
  EXPECT_TRUE(control.finest());
  EXPECT_LE(frames, 6);
  EXPECT_FALSE(control.sharpening_fits(pass + 100)) << "nothing finer to sharpen to";
  // A change makes the picture sharpenable again.
  control.encoded(Kind::CHANGED, pass + 101, 40, 5'000, {5e4, 1, 400'000});
  EXPECT_FALSE(control.finest());
}

TEST(QuantiserControl, TheBacklogDrainsAtTheMeanBitrate) {
  QuantiserControl control = after_key(40'000);
  EXPECT_DOUBLE_EQ(control.backlog(), 40'000);
  // 1000 kbit/s: 125'000 bytes a second, 30 passes a second.
  control.encoded(Kind::CHANGED, 6, 40, 1'000, {1e4, 0.1, 400'000});
  EXPECT_NEAR(control.backlog(), 40'000 - 6 * 125'000.0 / 30 + 1'000, 1e-6);
  control.encoded(Kind::CHANGED, 60, 40, 1'000, {1e4, 0.1, 400'000});
  EXPECT_DOUBLE_EQ(control.backlog(), 1'000) << "never below empty";
}

}  // namespace
}  // namespace bz::cekirdek::quantiser_control_test
