#include "ev/cekirdek/h264_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "ev/cekirdek/nv12.h"
#include "h264_test_decoder.h"
#include "proc_entries.h"

namespace bz::cekirdek {
namespace {

using namespace testing;

// Eight vertical colour bars (BGRA), the same picture every frame.
std::vector<std::uint8_t> colour_bars(std::uint32_t w, std::uint32_t h) {
  static const std::uint8_t bars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0},
                                          {0, 255, 0},     {255, 0, 255}, {0, 0, 255},
                                          {255, 0, 0},     {0, 0, 0}};
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto* c = bars[x * 8 / w];
      std::uint8_t* px = out.data() + (std::size_t{y} * w + x) * 4;
      px[0] = c[0];
      px[1] = c[1];
      px[2] = c[2];
      px[3] = 255;
    }
  }
  return out;
}

std::vector<std::uint8_t> nv12_of(const std::vector<std::uint8_t>& bgra, std::uint32_t w,
                                  std::uint32_t h) {
  std::vector<std::uint8_t> nv12;
  EXPECT_TRUE(bgra_to_nv12(bgra, w, h, nv12).ok());
  return nv12;
}

TEST(H264Encoder, ConstrainedBaselineWithParameterSetsAndDecodableFrames) {
  constexpr std::uint32_t W = 320, H = 240;
  auto encoder = create_h264_encoder(W, H, 2'000'000);
  ASSERT_TRUE(encoder.ok()) << encoder.error();
  const auto nv12 = nv12_of(colour_bars(W, H), W, H);
  H264TestDecoder decoder;
  for (std::uint64_t n = 0; n < 10; ++n) {
    auto au = (*encoder)->encode_nv12_frame(nv12, n, PictureChange::CHANGED);
    ASSERT_TRUE(au.ok());
    ASSERT_FALSE(au->empty()) << "one access unit for every input, at once";
    if (n == 0) {
      EXPECT_TRUE(has_nal(*au, NAL_SPS) && has_nal(*au, NAL_PPS) && has_nal(*au, NAL_IDR));
      const auto profile = sps_profile(*au);
      ASSERT_TRUE(profile);
      EXPECT_EQ(profile->profile_idc, 66);
      EXPECT_TRUE(profile->constraint_set1);
    } else {
      EXPECT_FALSE(has_nal(*au, NAL_IDR)) << n;
    }
    const auto pictures = decoder.decode(*au);
    ASSERT_EQ(pictures.size(), 1u) << "no frame delay at " << n;
    const DecodedPicture& p = pictures[0];
    ASSERT_EQ(p.width, int{W});
    ASSERT_EQ(p.height, int{H});
    // The middle of each bar decodes to its own luma and chroma within a small tolerance.
    for (int bar = 0; bar < 8; ++bar) {
      const std::uint32_t x = bar * W / 8 + W / 16, y = H / 2;
      EXPECT_LE(std::abs(p.y[y * W + x] - nv12[y * W + x]), 3) << bar;
      const std::size_t c = W * H + (y / 2) * W + (x / 2) * 2;
      EXPECT_LE(std::abs(p.u[(y / 2) * (W / 2) + x / 2] - nv12[c]), 3) << bar;
      EXPECT_LE(std::abs(p.v[(y / 2) * (W / 2) + x / 2] - nv12[c + 1]), 3) << bar;
    }
  }
  EXPECT_FALSE(decoder.failed);
}

TEST(H264Encoder, KeyFrameOnRequestAndAtTheIntraPeriod) {
  constexpr std::uint32_t W = 64, H = 64;
  auto encoder = create_h264_encoder(W, H, 1'000'000);
  ASSERT_TRUE(encoder.ok());
  const auto nv12 = nv12_of(colour_bars(W, H), W, H);
  std::vector<std::uint64_t> idr_frames;
  for (std::uint64_t n = 0; n < KEY_FRAME_INTERVAL + 2; ++n) {
    if (n == 20) (*encoder)->request_key_frame();
    auto au = (*encoder)->encode_nv12_frame(nv12, n, PictureChange::CHANGED);
    ASSERT_TRUE(au.ok());
    if (has_nal(*au, NAL_IDR)) {
      idr_frames.push_back(n);
      EXPECT_TRUE(has_nal(*au, NAL_SPS) && has_nal(*au, NAL_PPS)) << n;
    }
  }
  // The request gives an IDR at once; the interval counts from the last one.
  EXPECT_EQ(idr_frames, (std::vector<std::uint64_t>{0, 20}));
  // ... and holds without requests: the next comes no later than KEY_FRAME_INTERVAL after.
  for (std::uint64_t n = KEY_FRAME_INTERVAL + 2; n <= 20 + KEY_FRAME_INTERVAL; ++n) {
    auto au = (*encoder)->encode_nv12_frame(nv12, n, PictureChange::CHANGED);
    ASSERT_TRUE(au.ok());
    if (has_nal(*au, NAL_IDR)) idr_frames.push_back(n);
  }
  ASSERT_EQ(idr_frames.size(), 3u);
  EXPECT_LE(idr_frames[2] - idr_frames[1], KEY_FRAME_INTERVAL);
}

TEST(H264Encoder, BitrateChangesAndRefusals) {
  auto encoder = create_h264_encoder(64, 64, 2'000'000);
  ASSERT_TRUE(encoder.ok());
  EXPECT_TRUE((*encoder)->has_codec_api());
  EXPECT_TRUE((*encoder)->set_mean_bitrate(1'200'000));
  EXPECT_FALSE((*encoder)->set_mean_bitrate(999));  // below one kbit/s
  EXPECT_FALSE(
      (*encoder)->encode_nv12_frame(std::vector<std::uint8_t>(10), 0, PictureChange::CHANGED).ok());

  EXPECT_FALSE(create_h264_encoder(0, 64, 2'000'000).ok());
  EXPECT_FALSE(create_h264_encoder(63, 64, 2'000'000).ok());
  EXPECT_TRUE(frame_size_encodable(4096, 2304));
  EXPECT_TRUE(frame_size_encodable(3840, 2160));
  EXPECT_FALSE(frame_size_encodable(5120, 2880));
  auto big = create_h264_encoder(5120, 2880, 16'000'000);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("5120×2880"), std::string::npos);
}

// x264 left to itself sizes its pools at 1.5 threads a core (24 threads on 8 cores); the encoder
// keeps to ENCODER_THREADS at 1920×1080 on any machine: one pool for the slices and one of the
// same size for x264's look-ahead, which sliced threading sizes like the first. They end with the
// encoder. Larger frames take more.
TEST(H264Encoder, RunsOnItsOwnFixedNumberOfThreads) {
  const std::size_t before = bz::testing::thread_count();
  {
    auto encoder = create_h264_encoder(1920, 1080, 4'000'000);
    ASSERT_TRUE(encoder.ok());
    const auto nv12 = nv12_of(colour_bars(1920, 1080), 1920, 1080);
    ASSERT_TRUE((*encoder)->encode_nv12_frame(nv12, 0, PictureChange::CHANGED).ok());
    const std::size_t started = bz::testing::thread_count() - before;
    EXPECT_GT(started, 0u);
    EXPECT_LE(started, std::size_t{2 * ENCODER_THREADS});
  }
  EXPECT_EQ(bz::testing::thread_count(), before);
  EXPECT_EQ(encoder_threads(1920, 1080), ENCODER_THREADS);
  EXPECT_EQ(encoder_threads(1280, 720), ENCODER_THREADS);
  EXPECT_EQ(encoder_threads(1922, 1080), LARGE_FRAME_ENCODER_THREADS);
  EXPECT_EQ(encoder_threads(3840, 2160), LARGE_FRAME_ENCODER_THREADS);
}

// The ids of this process's threads.
std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// A reconnection's encoder takes the engine its session kept from the last one (no new threads
// start), and its stream stands on its own: a decoder that never saw the first encoder's frames
// decodes it from its first frame, an IDR with the parameter sets. An engine of another size is not
// taken, a closed keeper keeps nothing, and its engine's threads end.
TEST(H264Encoder, AKeptEngineStartsTheNextEncodersStreamAfresh) {
  constexpr std::uint32_t W = 320, H = 240;
  const auto first_picture = nv12_of(colour_bars(W, H), W, H);
  auto second_picture = first_picture;
  std::reverse(second_picture.begin(), second_picture.begin() + W * H);  // another luma picture
  const std::size_t before = bz::testing::thread_count();
  auto keeper = make_encoder_keeper();
  {
    auto first = create_h264_encoder_keeping(keeper, W, H, 2'000'000);
    ASSERT_TRUE(first.ok());
    for (std::uint64_t n = 0; n < 5; ++n) {
      ASSERT_TRUE((*first)->encode_nv12_frame(first_picture, n, PictureChange::CHANGED).ok());
    }
  }
  const std::set<std::string> kept_threads = thread_ids();
  EXPECT_GT(kept_threads.size(), before) << "the engine's threads wait in the keeper";

  auto second = create_h264_encoder_keeping(keeper, W, H, 1'000'000);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(thread_ids(), kept_threads) << "the kept engine (its threads) is taken, none opened";
  H264TestDecoder fresh;
  for (std::uint64_t n = 0; n < 6; ++n) {
    auto au = (*second)->encode_nv12_frame(second_picture, n, PictureChange::CHANGED);
    ASSERT_TRUE(au.ok());
    if (n == 0) {
      EXPECT_TRUE(has_nal(*au, NAL_SPS) && has_nal(*au, NAL_PPS) && has_nal(*au, NAL_IDR));
    }
    const auto pictures = fresh.decode(*au);
    ASSERT_EQ(pictures.size(), 1u) << n;
    EXPECT_GT(luma_psnr(pictures[0], second_picture), 35.0) << n;
  }
  EXPECT_FALSE(fresh.failed);
  second->reset();

  auto other_size = create_h264_encoder_keeping(keeper, W * 2, H, 2'000'000);
  ASSERT_TRUE(other_size.ok());
  const auto wide = nv12_of(colour_bars(W * 2, H), W * 2, H);
  auto au = (*other_size)->encode_nv12_frame(wide, 0, PictureChange::CHANGED);
  ASSERT_TRUE(au.ok());
  H264TestDecoder wide_decoder;
  const auto pictures = wide_decoder.decode(*au);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].width, int{W * 2});
  other_size->reset();

  EXPECT_FALSE(keeper->closed());
  keeper->close();
  EXPECT_TRUE(keeper->closed());
  EXPECT_EQ(bz::testing::thread_count(), before) << "closing lets the kept engine go";
  {
    auto after_close = create_h264_encoder_keeping(keeper, W, H, 2'000'000);
    ASSERT_TRUE(after_close.ok());
    ASSERT_TRUE((*after_close)->encode_nv12_frame(first_picture, 0, PictureChange::CHANGED).ok());
  }
  EXPECT_EQ(bz::testing::thread_count(), before) << "a closed keeper keeps nothing";
}

}  // namespace
}  // namespace bz::cekirdek
