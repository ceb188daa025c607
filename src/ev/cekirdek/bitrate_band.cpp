#include "ev/cekirdek/bitrate_band.h"

#include <algorithm>

namespace bz::cekirdek {

BitrateBand bitrate_band(std::uint8_t picture_mode, std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t MIN_BASE = 2'000'000;
  constexpr std::uint64_t MAX_BASE = 16'000'000;
  constexpr std::uint32_t FLOOR = 1'000'000;
  // Saturate instead of overflowing: any product that large is far above MAX_BASE anyway.
  constexpr std::uint64_t LIMIT = UINT64_MAX / 450;
  std::uint64_t pixels = width;
  if (height != 0 && pixels > LIMIT / height) {
    pixels = LIMIT;
  } else {
    pixels *= height;
  }
  const auto base = static_cast<std::uint32_t>(std::clamp(pixels * 450 / 100, MIN_BASE, MAX_BASE));
  switch (picture_mode) {
    case PICTURE_SPEED:
      return {FLOOR, std::max(base / 2, static_cast<std::uint32_t>(MIN_BASE))};
    case PICTURE_QUALITY:
      return {base / 2, 3 * (base / 2)};
    default:
      return {FLOOR, base};
  }
}

std::uint32_t clamp_to_band(std::uint32_t target, BitrateBand band) {
  if (target < band.low) return band.low;
  return std::min(target, band.high);
}

}  // namespace bz::cekirdek
