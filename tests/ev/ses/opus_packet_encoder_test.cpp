#include "ev/ses/opus_packet_encoder.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ev/ses/audio_framer.h"
#include "ev/ses/opus_text.h"
#include "tone_power.h"

namespace bz::ses {
namespace {

using testing::power_at;

TEST(OpusPacketEncoder, EncodesATwentyMillisecondToneThatDecodesBackToOneKilohertz) {
  auto encoder = OpusPacketEncoder::create();
  ASSERT_TRUE(encoder.ok()) << encoder.error();
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  ASSERT_EQ(error, OPUS_OK);

  std::vector<float> left;
  std::vector<float> frame(FRAME_FLOATS);
  std::vector<float> decoded(2 * 5760);
  std::size_t n = 0;
  for (int packet = 0; packet < 25; ++packet) {
    for (std::size_t i = 0; i < FRAME_SAMPLES; ++i, ++n) {
      const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 *
                                                         static_cast<double>(n) / 48000.0));
      frame[2 * i] = frame[2 * i + 1] = v;
    }
    auto bytes = encoder->encode(frame);
    ASSERT_FALSE(bytes.empty());
    ASSERT_LE(bytes.size(), MAX_PACKET_BYTES);
    // 96 kbit/s over 20 ms is 240 bytes; the encoder stays near it.
    EXPECT_LT(bytes.size(), 600u);
    const int frames = opus_decode_float(
        decoder, bytes.data(), static_cast<opus_int32>(bytes.size()), decoded.data(), 5760, 0);
    ASSERT_EQ(frames, static_cast<int>(FRAME_SAMPLES));
    if (packet >= 5) {  // past the codec's start-up
      for (int i = 0; i < frames; ++i) left.push_back(decoded[2 * static_cast<std::size_t>(i)]);
    }
  }
  opus_decoder_destroy(decoder);
  const double tone = power_at(left, 1000);
  EXPECT_GT(tone, 100 * power_at(left, 3000));
  EXPECT_GT(tone, 100 * power_at(left, 440));
}

TEST(OpusPacketEncoder, ShortFramesAreNotEncoded) {
  auto encoder = OpusPacketEncoder::create();
  ASSERT_TRUE(encoder.ok());
  EXPECT_TRUE(encoder->encode(std::vector<float>(100)).empty());
}

TEST(OpusText, CodesOutsideTheLibrarysRangeReadAsInvalidState) {
  EXPECT_EQ(opus_error_text(-1), opus_strerror(-1));
  EXPECT_EQ(opus_error_text(-7), opus_strerror(-7));
  EXPECT_EQ(opus_error_text(-8), opus_strerror(-8));
  EXPECT_EQ(opus_error_text(-42), opus_strerror(-8));
  EXPECT_EQ(opus_error_text(3), opus_strerror(-8));
  EXPECT_NE(opus_error_text(-1), opus_error_text(-8));
}

}  // namespace
}  // namespace bz::ses
