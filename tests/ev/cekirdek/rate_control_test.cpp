// The encoder's rate control with x264 itself: what reaches the link on a moving picture, after a
// picture that changed all at once, and for a character typed on a sharp picture; FFmpeg decodes
// every frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ev/cekirdek/h264_encoder.h"
#include "h264_test_decoder.h"

namespace bz::cekirdek::rate_control_test {
namespace {

using namespace bz::cekirdek::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t W = 640, H = 480;
constexpr std::uint32_t BITRATE = 1'000'000;
constexpr double BYTES_A_PASS = BITRATE / 8.0 / 30;

// A tall page of text-like ink (NV12, W wide, `rows` high) to scroll through.
Bytes page(std::uint32_t rows, unsigned seed) {
  Bytes p(std::size_t{W} * rows * 3 / 2, 128);
  std::mt19937 random(seed);
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const bool ink =
          y % 18 < 12 && x % 8 < 7 && (x / 8 + y / 18 + seed) % 11 != 0 && random() % 3 == 0;
      p[std::size_t{y} * W + x] = ink ? 30 : static_cast<std::uint8_t>(200 + (x + y) % 32);
    }
  }
  return p;
}

// The H-row NV12 picture starting at row `top` of a page.
Bytes view(const Bytes& p, std::uint32_t rows, std::uint32_t top) {
  Bytes out(std::size_t{W} * H * 3 / 2);
  std::copy_n(p.begin() + std::size_t{top} * W, std::size_t{W} * H, out.begin());
  std::copy_n(p.begin() + std::size_t{W} * rows + std::size_t{top / 2} * W, std::size_t{W} * H / 2,
              out.begin() + std::size_t{W} * H);
  return out;
}

struct Stream {
  explicit Stream(std::unique_ptr<H264Encoder> e) : encoder(std::move(e)) {}
  std::unique_ptr<H264Encoder> encoder;
  H264TestDecoder decoder;
  std::uint64_t n = 0;
  // Encodes and decodes the next pass; the picture's PSNR as decoded, the frame's bytes.
  std::pair<double, std::size_t> pass(const Bytes& picture, PictureChange change) {
    auto au = encoder->encode_nv12_frame(picture, n++, change);
    EXPECT_TRUE(au.ok());
    if (!au.ok()) return {0, 0};
    auto pictures = decoder.decode(*au);
    EXPECT_EQ(pictures.size(), 1u) << n;
    if (pictures.empty()) return {0, au->size()};
    last = std::move(pictures[0]);
    return {luma_psnr(last, picture), au->size()};
  }
  // The last decoded picture against another.
  double psnr_against(const Bytes& picture) const { return luma_psnr(last, picture); }
  DecodedPicture last;
};

std::unique_ptr<H264Encoder> encoder() {
  auto made = create_h264_encoder(W, H, BITRATE);
  EXPECT_TRUE(made.ok());
  return made.ok() ? std::move(*made) : nullptr;
}

TEST(RateControl, AScrollKeepsToTheLinkAndAWholeNewPictureToAFifthOfASecond) {
  constexpr std::uint32_t PASSES = 150, ROWS = H + 4 * PASSES;
  const Bytes text = page(ROWS, 1);
  // A screen cast's frames do not come every pass: the same scroll with every third pass
  // repeating the picture before uses the link as well.
  {
    Stream gaps(encoder());
    ASSERT_TRUE(gaps.encoder);
    double sent = 0;
    std::uint32_t top = 0;
    for (std::uint32_t i = 0; i < PASSES; ++i) {
      const bool repeat = i % 3 == 2;
      if (!repeat && i > 0) top += 4;
      const auto [psnr, size] = gaps.pass(
          view(text, ROWS, top), repeat ? PictureChange::UNCHANGED : PictureChange::CHANGED);
      if (i >= 30) sent += static_cast<double>(size);
    }
    const double mean = sent / (PASSES - 30);
    EXPECT_LE(mean, 1.1 * BYTES_A_PASS);
    EXPECT_GE(mean, 0.3 * BYTES_A_PASS);
    EXPECT_FALSE(gaps.decoder.failed);
  }

  Stream run(encoder());
  ASSERT_TRUE(run.encoder);
  double bytes = 0;
  for (std::uint32_t i = 0; i < PASSES; ++i) {
    const auto [psnr, size] = run.pass(view(text, ROWS, 4 * i), PictureChange::CHANGED);
    if (i >= 30) bytes += static_cast<double>(size);
  }
  // The mean rate holds (x264's own control let it run 5 to 10 % over), and the link is used.
  const double mean = bytes / (PASSES - 30);
  EXPECT_LE(mean, 1.1 * BYTES_A_PASS);
  EXPECT_GE(mean, 0.3 * BYTES_A_PASS);

  // A still stretch, then another picture altogether: it comes coarse, within a fifth of a
  // second of the link (half as much again for the estimate's error), and is sharpened after.
  const Bytes still = view(text, ROWS, 4 * PASSES);
  for (int i = 0; i < 60; ++i) run.pass(still, PictureChange::UNCHANGED);
  const Bytes other = view(page(ROWS, 2), ROWS, 0);
  const auto [coarse, size] = run.pass(other, PictureChange::CHANGED);
  EXPECT_LE(static_cast<double>(size), 1.5 * 6 * BYTES_A_PASS);
  EXPECT_GT(coarse, run.psnr_against(still) + 3) << "the new picture shows, however coarse";
  double sharp = coarse;
  for (int i = 0; i < 150; ++i) sharp = run.pass(other, PictureChange::UNCHANGED).first;
  EXPECT_GE(sharp, 40) << "five seconds later";
  EXPECT_FALSE(run.decoder.failed);
}

TEST(RateControl, ACharacterTypedOnASharpPictureComesSharpAndSmall) {
  Bytes picture = view(page(H, 3), H, 0);
  Stream run(encoder());
  ASSERT_TRUE(run.encoder);
  double psnr = run.pass(picture, PictureChange::CHANGED).first;
  for (int i = 0; i < 300 && psnr < 45; ++i)
    psnr = run.pass(picture, PictureChange::UNCHANGED).first;
  ASSERT_GE(psnr, 45) << "sharp within ten seconds";
  for (int i = 0; i < 30; ++i) run.pass(picture, PictureChange::UNCHANGED);
  // An 8×14 character in a line of text.
  for (std::uint32_t y = 200; y < 214; ++y) {
    for (std::uint32_t x = 300; x < 308; ++x)
      picture[std::size_t{y} * W + x] = (x + y) % 3 ? 20 : 230;
  }
  const auto [typed, size] = run.pass(picture, PictureChange::CHANGED);
  EXPECT_GE(typed, 44);
  EXPECT_LE(size, 3000u);
  EXPECT_FALSE(run.decoder.failed);
}

}  // namespace
}  // namespace bz::cekirdek::rate_control_test
