#include "ev/ses/opus_packet_encoder.h"

#include <opus/opus.h>

#include "ev/ses/audio_framer.h"
#include "ev/ses/opus_text.h"

namespace bz::ses {

void OpusPacketEncoder::Destroy::operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }

Result<OpusPacketEncoder> OpusPacketEncoder::create() {
  int error = OPUS_OK;
  OpusEncoder* e = opus_encoder_create(OUTPUT_RATE, 2, OPUS_APPLICATION_AUDIO, &error);
  if (!e || error != OPUS_OK) {
    if (e) opus_encoder_destroy(e);
    return fail("Opus: opus_encoder_create: " + opus_error_text(error));
  }
  OpusPacketEncoder encoder(e);
  opus_encoder_ctl(e, OPUS_SET_BITRATE(96000));
  // Forward error correction in band, so a lost packet can be rebuilt from the next one.
  opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(1));
  return encoder;
}

std::vector<std::uint8_t> OpusPacketEncoder::encode(std::span<const float> frame) {
  if (frame.size() < FRAME_FLOATS) return {};
  const opus_int32 n = opus_encode_float(encoder_.get(), frame.data(), FRAME_SAMPLES,
                                         buffer_.data(), static_cast<opus_int32>(buffer_.size()));
  if (n <= 0) return {};
  return {buffer_.begin(), buffer_.begin() + n};
}

}  // namespace bz::ses
