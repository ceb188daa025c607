// The encoder's own skip frames for an unchanged picture, decoded by FFmpeg's H.264 decoder
// (strict: any complaint fails) side by side with the same pictures encoded by x264 alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "ev/cekirdek/h264_bitstream.h"
#include "ev/cekirdek/h264_encoder.h"
#include "h264_test_decoder.h"

namespace bz::cekirdek {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t W = 640, H = 480;

// NV12 of a desktop-like picture: a light background, a coloured title bar, and lines of dense
// glyph-like ink, different for every seed. Coarse at the lowest bitrate in its first frame, so
// x264 keeps sharpening it for a while.
Bytes desktop_nv12(unsigned seed) {
  Bytes p(std::size_t{W} * H * 3 / 2, 128);
  std::mt19937 random(seed);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t v = static_cast<std::uint8_t>(200 + (x + y) % 32);
      const std::uint32_t line = y % 18, cell = x % 8;
      if (y >= 40 && line < 12 && cell < 7 && (x / 8 + y / 18 + seed) % 11 != 0 &&
          random() % 3 == 0) {
        v = 30;
      }
      if (y < 32) v = static_cast<std::uint8_t>(60 + seed * 20);
      p[std::size_t{y} * W + x] = v;
    }
  }
  for (std::uint32_t y = 0; y < 16; ++y) {  // the title bar's colour
    for (std::uint32_t x = 0; x < W; x += 2) {
      p[std::size_t{W} * H + std::size_t{y} * W + x] = static_cast<std::uint8_t>(100 + seed * 40);
      p[std::size_t{W} * H + std::size_t{y} * W + x + 1] = 170;
    }
  }
  return p;
}

bool is_skip_frame(const Bytes& au) {
  return nal_types(au) == std::vector<int>{1} && au.size() < 32;
}

// frame_num of the picture in an access unit, or nullopt when its slices disagree. The decoder
// does not check the rule that matters here (a reference picture follows the previous one with
// frame_num + 1, modulo MaxFrameNum, and an IDR has 0): it shows the same pixels either way.
std::optional<std::uint32_t> frame_num(const Bytes& au, int log2_max) {
  std::optional<std::uint32_t> found;
  for (const NalUnitSpan& u : annexb_nal_units(au)) {
    const int type = au[u.start] & 0x1f;
    if (type != 1 && type != NAL_IDR) continue;
    const Bytes rbsp =
        unescape_rbsp(std::span<const std::uint8_t>(au).subspan(u.start + 1, u.size - 1));
    BitReader r(rbsp);
    r.ue();  // first_mb_in_slice
    r.ue();  // slice_type
    r.ue();  // pic_parameter_set_id
    const std::uint32_t value = r.bits(log2_max);
    if (r.failed() || (found && *found != value)) return std::nullopt;
    found = value;
  }
  return found;
}

int log2_max_frame_num(const Bytes& au) {
  for (const NalUnitSpan& u : annexb_nal_units(au)) {
    if ((au[u.start] & 0x1f) != NAL_SPS) continue;
    const Bytes rbsp =
        unescape_rbsp(std::span<const std::uint8_t>(au).subspan(u.start + 1, u.size - 1));
    BitReader r(rbsp);
    r.bits(24);
    r.ue();  // baseline: no chroma format or bit depths follow
    return static_cast<int>(r.ue()) + 4;
  }
  return 0;
}

struct Step {
  unsigned picture;  // seed of the picture on the screen from this frame on
  bool key_request = false;
};

// Two x264 instances fed different frame sequences keep different rate-control states: x264's
// rate control never sees the skip frames, so after a still stretch it sharpens a new picture at
// its nominal pace while x264 alone spends what it saved. The same frame's quality therefore
// differs by a few dB in passing (up to 6 dB seen); a stuck or wrong picture differs by far more.
// Ours also waits, after each frame x264 encodes, until the link has carried it before x264
// sharpens further (up to ten frames): it is compared with x264 alone that many frames earlier.
constexpr double PASSING_DIFFERENCE_DB = 8.0;
constexpr std::uint64_t SHARPEN_LAG = 10;
constexpr double SHARP_DB = 45.0;

TEST(SkipFrames, AMixedSequenceDecodesLikeX264AloneWithFarFewerEncodings) {
  // Frame → what happens: a picture that stays long enough for skip frames and frame_num's
  // wrap-around, a new picture (x264's slices after skip frames), a key frame request while the
  // screen is still, the first picture again, and a still stretch of twice the key frame interval.
  const std::map<std::uint64_t, Step> script = {{0, {1}}, {100, {2}}, {180, {2, true}}, {260, {1}}};
  constexpr std::uint64_t FRAMES = 260 + 2 * KEY_FRAME_INTERVAL;
  auto ours = create_h264_encoder(W, H, 1'000'000);
  auto alone = create_h264_encoder(W, H, 1'000'000);
  ASSERT_TRUE(ours.ok() && alone.ok());
  H264TestDecoder our_decoder, alone_decoder;
  const std::map<unsigned, Bytes> pictures = {{1, desktop_nv12(1)}, {2, desktop_nv12(2)}};

  unsigned showing = 0;
  std::vector<std::uint64_t> idrs;
  std::uint64_t skips = 0, last_encoded = 0;
  int max_frame_num = 0, log2_max = 0;
  std::uint32_t previous_frame_num = 0;
  std::uint64_t since_idr = 0, skips_since_idr = 0;
  std::uint64_t encoded_since_idr = 0, skip_run = 0, longest_skip_run = 0;
  bool shifted_past_wrap = false;  // an x264 slice after skip frames, frame_num wrapped
  double o_psnr = 0, a_psnr = 0;
  std::vector<double> a_history;  // x264 alone's quality, frame by frame
  // The first still picture: when each side first shows it sharp, and x264's encodings in ours
  // until then.
  std::optional<std::uint64_t> o_sharp_at, a_sharp_at;
  std::uint64_t sharpening_encodings = 0;
  for (std::uint64_t n = 0; n < FRAMES; ++n) {
    PictureChange change = PictureChange::UNCHANGED;
    if (auto s = script.find(n); s != script.end()) {
      if (s->second.picture != showing) change = PictureChange::CHANGED;
      showing = s->second.picture;
      if (s->second.key_request) {
        (*ours)->request_key_frame();
        (*alone)->request_key_frame();
      }
    }
    const Bytes& nv12 = pictures.at(showing);
    auto a = (*alone)->encode_nv12_frame(nv12, n, PictureChange::CHANGED);
    auto o = (*ours)->encode_nv12_frame(nv12, n, change);
    ASSERT_TRUE(a.ok() && o.ok()) << n;

    ++since_idr;
    if (has_nal(*o, NAL_IDR)) {
      // Besides the first frame and the request, an IDR comes when x264 has encoded the interval.
      if (n != 0 && n != 180) {
        EXPECT_EQ(encoded_since_idr, KEY_FRAME_INTERVAL) << n;
      }
      encoded_since_idr = 0;
      idrs.push_back(n);
      log2_max = log2_max_frame_num(*o);
      max_frame_num = 1 << log2_max;
      since_idr = 0;
      skips_since_idr = 0;
    } else if (is_skip_frame(*o)) {
      EXPECT_EQ(change, PictureChange::UNCHANGED) << "a changed picture is always encoded: " << n;
      ++skips;
      ++skips_since_idr;
    }
    if (is_skip_frame(*o)) {
      longest_skip_run = std::max(longest_skip_run, ++skip_run);
    } else {
      skip_run = 0;
      ++encoded_since_idr;
      EXPECT_LE(encoded_since_idr, KEY_FRAME_INTERVAL) << "no IDR in the interval at " << n;
      last_encoded = n;
      if (skips_since_idr > 0 && since_idr > static_cast<std::uint64_t>(max_frame_num)) {
        shifted_past_wrap = true;
      }
    }

    const auto number = frame_num(*o, log2_max);
    ASSERT_TRUE(number.has_value()) << n;
    const std::uint32_t expected_number =
        has_nal(*o, NAL_IDR) ? 0
                             : (previous_frame_num + 1) % static_cast<std::uint32_t>(max_frame_num);
    EXPECT_EQ(*number, expected_number) << "frame " << n;
    previous_frame_num = *number;

    const auto a_pictures = alone_decoder.decode(*a);
    const auto o_pictures = our_decoder.decode(*o);
    ASSERT_EQ(o_pictures.size(), 1u) << n;
    ASSERT_EQ(a_pictures.size(), 1u) << n;
    ASSERT_FALSE(our_decoder.failed) << "the decoder refused frame " << n;
    ASSERT_FALSE(alone_decoder.failed) << n;
    o_psnr = luma_psnr(o_pictures[0], nv12);
    a_psnr = luma_psnr(a_pictures[0], nv12);
    EXPECT_GT(o_psnr, luma_psnr(o_pictures[0], pictures.at(3 - showing)))
        << "frame " << n << " shows the other picture";
    a_history.push_back(a_psnr);
    // Since the last change: a changed picture is compared at once, a sharpening one with x264
    // alone up to SHARPEN_LAG frames before.
    const std::uint64_t changed_at = std::prev(script.upper_bound(n))->first;
    const double a_then = a_history[std::max(changed_at, n >= SHARPEN_LAG ? n - SHARPEN_LAG : 0)];
    EXPECT_GE(o_psnr, std::min(a_then, SHARP_DB) - PASSING_DIFFERENCE_DB)
        << "frame " << n << ": x264 alone " << a_then << " then, " << a_psnr << " now";
    if (n < 100) {
      if (!o_sharp_at && n > 0 && !is_skip_frame(*o)) ++sharpening_encodings;
      if (!o_sharp_at && o_psnr >= SHARP_DB) o_sharp_at = n;
      if (!a_sharp_at && a_psnr >= SHARP_DB) a_sharp_at = n;
    }
  }
  // The first still picture is sharp about as soon as x264 alone makes it, with x264 encoding at
  // most every other frame on the way (it encoded every one before the sharpening was paced).
  ASSERT_TRUE(o_sharp_at && a_sharp_at);
  EXPECT_LE(*o_sharp_at, *a_sharp_at + SHARPEN_LAG);
  EXPECT_LE(sharpening_encodings * 2, *o_sharp_at)
      << "x264 encoded " << sharpening_encodings << " frames until frame " << *o_sharp_at;
  // The long still ends as sharp as x264 alone makes it, up to the point where both are sharp.
  EXPECT_GE(o_psnr, std::min(a_psnr, SHARP_DB) - 1.0) << "x264 alone " << a_psnr;
  EXPECT_GE(o_psnr, SHARP_DB - 1.0);

  // A request is answered at once; the interval counts x264's frames only, so a settled still
  // picture goes on with skip frames well past it instead of starting over from a coarse IDR.
  ASSERT_GE(idrs.size(), 2u);
  EXPECT_EQ(idrs[0], 0u);
  EXPECT_NE(std::find(idrs.begin(), idrs.end(), 180u), idrs.end());
  EXPECT_GT(longest_skip_run, KEY_FRAME_INTERVAL);
  EXPECT_GT(max_frame_num, 0);
  EXPECT_TRUE(shifted_past_wrap);
  // Once x264 has sharpened a still picture, skip frames take over: at this lowest bitrate
  // after about 2 to 4 s, far sooner at higher ones.
  EXPECT_LT(last_encoded, FRAMES - 10) << skips << " skip frames in all";
}

}  // namespace
}  // namespace bz::cekirdek
