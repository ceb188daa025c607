#pragma once
// The band of video bitrates allowed for a frame size and picture mode, in bit/s.

#include <cstdint>

namespace bz::cekirdek {

// `picture_mode` values.
inline constexpr std::uint8_t PICTURE_BALANCED = 0;  // "dengeli" and any other word
inline constexpr std::uint8_t PICTURE_SPEED = 1;     // "hiz"
inline constexpr std::uint8_t PICTURE_QUALITY = 2;   // "kalite"

struct BitrateBand {
  std::uint32_t low = 0;
  std::uint32_t high = 0;

  bool operator==(const BitrateBand&) const = default;
};

// base = W × H × 450 / 100 limited to 2,000,000 … 16,000,000; mode 0 gives 1,000,000 … base,
// mode 1 1,000,000 … max(base / 2, 2,000,000), mode 2 base / 2 … 3 × (base / 2). The product is
// taken in 64 bits: an all-screens box may hold more than 2^32 / 450 pixels.
BitrateBand bitrate_band(std::uint8_t picture_mode, std::uint64_t width, std::uint64_t height);

// A target below the low bound becomes the low bound, otherwise the smaller of target and high.
std::uint32_t clamp_to_band(std::uint32_t target, BitrateBand band);

}  // namespace bz::cekirdek
