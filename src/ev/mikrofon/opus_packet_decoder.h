#pragma once
// libopus decoder to 48 kHz float stereo.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ortak/result.h"

struct OpusDecoder;

namespace bz::mikrofon {

inline constexpr std::size_t MAX_DECODED_FRAMES = 5760;  // 120 ms

class OpusPacketDecoder final {
 public:
  // Fails with "Opus: opus_decoder_create: " and the library's text.
  static Result<OpusPacketDecoder> create();

  // The decoded interleaved samples; nothing when the packet cannot be decoded.
  std::optional<std::vector<float>> decode(std::span<const std::uint8_t> packet);

 private:
  struct Destroy {
    void operator()(OpusDecoder* d) const;
  };
  explicit OpusPacketDecoder(OpusDecoder* d) : decoder_(d) {}
  std::unique_ptr<OpusDecoder, Destroy> decoder_;
  std::vector<float> buffer_ = std::vector<float>(2 * MAX_DECODED_FRAMES);
};

}  // namespace bz::mikrofon
