#include "ev/mikrofon/opus_packet_decoder.h"

#include <opus/opus.h>

#include "ev/ses/opus_text.h"

namespace bz::mikrofon {

void OpusPacketDecoder::Destroy::operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }

Result<OpusPacketDecoder> OpusPacketDecoder::create() {
  int error = OPUS_OK;
  OpusDecoder* d = opus_decoder_create(48000, 2, &error);
  if (!d || error != OPUS_OK) {
    if (d) opus_decoder_destroy(d);
    return fail("Opus: opus_decoder_create: " + ses::opus_error_text(error));
  }
  return OpusPacketDecoder(d);
}

std::optional<std::vector<float>> OpusPacketDecoder::decode(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return std::nullopt;
  const int frames =
      opus_decode_float(decoder_.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                        buffer_.data(), static_cast<int>(MAX_DECODED_FRAMES), 0);
  if (frames < 0) return std::nullopt;
  return std::vector<float>(buffer_.begin(), buffer_.begin() + 2 * frames);
}

}  // namespace bz::mikrofon
