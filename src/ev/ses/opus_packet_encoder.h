#pragma once
// libopus encoder for 20 ms frames of 48 kHz float stereo: general audio at 96 kbit/s.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ortak/result.h"

struct OpusEncoder;

namespace bz::ses {

inline constexpr std::size_t MAX_PACKET_BYTES = 4000;

class OpusPacketEncoder final {
 public:
  // Fails with "Opus: opus_encoder_create: " and the library's text.
  static Result<OpusPacketEncoder> create();

  // Encodes one frame (FRAME_FLOATS values); an empty vector when the encoder produced nothing.
  std::vector<std::uint8_t> encode(std::span<const float> frame);

 private:
  struct Destroy {
    void operator()(OpusEncoder* e) const;
  };
  explicit OpusPacketEncoder(OpusEncoder* e) : encoder_(e) {}
  std::unique_ptr<OpusEncoder, Destroy> encoder_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(MAX_PACKET_BYTES);
};

}  // namespace bz::ses
