#include "ev/ses/audio_framer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ev/ses/audio_levels.h"

namespace bz::ses {
namespace {

template <class T>
std::vector<std::byte> bytes_of(const std::vector<T>& values) {
  std::vector<std::byte> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

std::vector<float> drain(AudioFramer& framer) {
  std::vector<float> all, frame;
  while (framer.pop_frame(frame)) all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

TEST(AudioFramer, PassesFortyEightKilohertzStereoThroughInTwentyMillisecondFrames) {
  AudioFramer framer({2, 48000, SampleKind::FLOAT32});
  std::vector<float> source(2 * 1500);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i) / 4096.0f;
  framer.push(bytes_of(source), 1500, false);
  std::vector<float> frame;
  ASSERT_TRUE(framer.pop_frame(frame));
  ASSERT_EQ(frame.size(), FRAME_FLOATS);
  EXPECT_EQ(frame.front(), source[0]);
  EXPECT_EQ(frame.back(), source[FRAME_FLOATS - 1]);
  EXPECT_FALSE(framer.pop_frame(frame));  // 540 frames left, not a whole frame
  EXPECT_EQ(framer.buffered_floats(), 2 * (1500 - FRAME_SAMPLES));
  framer.push(bytes_of(source), 1500, false);
  ASSERT_TRUE(framer.pop_frame(frame));
  EXPECT_EQ(frame.front(), source[2 * FRAME_SAMPLES]);  // carries on where the first ended
}

TEST(AudioFramer, ResamplesFortyFourPointOneKilohertzToTheFortyEightKilohertzPace) {
  // 441 source frames (10 ms) make 480 output frames, packet after packet, interpolated between
  // source frame i-1 and i at position k * 44100/48000 of the whole stream.
  AudioFramer framer({2, 44100, SampleKind::FLOAT32});
  const std::size_t packets = 8;
  std::vector<float> left(441 * packets), right(441 * packets);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = std::sin(static_cast<float>(i) * 0.05f);
    right[i] = -0.5f * left[i];
  }
  for (std::size_t p = 0; p < packets; ++p) {
    std::vector<float> packet;
    for (std::size_t i = 0; i < 441; ++i) {
      packet.push_back(left[p * 441 + i]);
      packet.push_back(right[p * 441 + i]);
    }
    framer.push(bytes_of(packet), 441, false);
    ASSERT_EQ(framer.buffered_floats(), 2 * 480 * (p + 1)) << "packet " << p;
  }
  auto out = drain(framer);
  ASSERT_EQ(out.size(), 2 * 480 * packets);
  const double step = 44100.0 / 48000.0;
  for (std::size_t k = 0; k < out.size() / 2; ++k) {
    const double pos = static_cast<double>(k) * step;
    const auto i = static_cast<std::size_t>(pos);
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    const float a = i == 0 ? 0.0f : left[i - 1];
    const float b = left[i];
    ASSERT_NEAR(out[2 * k], a + (b - a) * t, 1e-4) << "frame " << k;
    const float ar = i == 0 ? 0.0f : right[i - 1];
    ASSERT_NEAR(out[2 * k + 1], ar + (right[i] - ar) * t, 1e-4) << "frame " << k;
  }
}

TEST(AudioFramer, MonoSixteenBitBecomesStereoWithEqualChannels) {
  AudioFramer framer({1, 48000, SampleKind::INT16});
  std::vector<std::int16_t> source(FRAME_SAMPLES);
  for (std::size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<std::int16_t>(static_cast<int>(i * 67 % 65536) - 32768);
  }
  framer.push(bytes_of(source), source.size(), false);
  std::vector<float> frame;
  ASSERT_TRUE(framer.pop_frame(frame));
  for (std::size_t i = 0; i < FRAME_SAMPLES; ++i) {
    ASSERT_EQ(frame[2 * i], static_cast<float>(source[i]) / 32768.0f);
    ASSERT_EQ(frame[2 * i + 1], frame[2 * i]);
  }
}

TEST(AudioFramer, SilentPacketsReadAsZerosAndTheirPeakIsZero) {
  AudioFramer framer({2, 44100, SampleKind::FLOAT32});
  std::vector<float> loud(2 * 441, 0.9f);
  framer.push(bytes_of(loud), 441, true);  // flagged silent: the data is not read
  framer.push({}, 441, false);             // no data at all
  framer.push({}, 441, true);
  auto out = drain(framer);
  ASSERT_EQ(out.size(), FRAME_FLOATS);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(frame_peak(out), 0.0f);
}

TEST(AudioFramer, ReadsNoFurtherThanAShortBuffer) {
  AudioFramer framer({2, 48000, SampleKind::FLOAT32});
  std::vector<float> source(2 * 10, 0.25f);
  framer.push(bytes_of(source), 5000, false);  // claims more frames than the data holds
  EXPECT_EQ(framer.buffered_floats(), 20u);
}

TEST(AudioPeak, SkipsNanCapsAtOneAndKeepsTheHighestUntilTaken) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(frame_peak(std::vector<float>{0.1f, nan, -0.7f, 0.3f}), 0.7f);
  EXPECT_EQ(frame_peak(std::vector<float>{2.5f, -0.1f}), 1.0f);
  EXPECT_EQ(frame_peak(std::vector<float>{nan, nan}), 0.0f);

  take_audio_peak_level();
  raise_audio_peak_level(0.25f);
  raise_audio_peak_level(0.5f);
  raise_audio_peak_level(0.125f);  // lower: kept at 0.5
  EXPECT_EQ(take_audio_peak_level(), 0.5f);
  EXPECT_EQ(take_audio_peak_level(), 0.0f);  // reset by the take
}

}  // namespace
}  // namespace bz::ses
