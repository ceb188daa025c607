#pragma once
// BGRA to NV12 (BT.601, limited range, fixed point) for the H.264 encoder. The chroma of each
// 2×2 block is the average of its four pixels. A frame is cut into up to four horizontal bands
// that are converted on short-lived threads of their own.

#include <cstdint>
#include <span>
#include <vector>

#include "ortak/result.h"

namespace bz::cekirdek {

// The frame of a source: each side with its lowest bit cleared (an odd last column or row is
// left out). A source narrower or lower than 2 pixels gives an empty frame.
struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const FrameSize&) const = default;
};
FrameSize nv12_frame_size(std::uint32_t source_width, std::uint32_t source_height);

// One band: `y` holds whole rows of the Y plane starting at frame row `first_row`, `uv` the
// matching chroma rows. The band reads source rows first_row … first_row + rows − 1.
struct Nv12Band {
  std::span<const std::uint8_t> source;  // the whole BGRA source
  std::uint32_t source_width = 0;
  std::uint32_t width = 0;  // W, even
  std::uint32_t first_row = 0;
  std::span<std::uint8_t> y;
  std::span<std::uint8_t> uv;
};

// The instruction sets the conversion is built for; the best one the processor has is used.
enum class Nv12Isa { BASELINE, AVX2, AVX512 };
std::vector<Nv12Isa> supported_nv12_isas();  // by this processor, baseline first
Nv12Isa best_nv12_isa();

// Converts one band on the calling thread. Preconditions: the spans fit the source as above,
// y.size() is an even number of rows of `width` bytes and uv.size() half of it. Every `isa` gives
// the same bytes (tests and benchmarks name one; the program uses the best).
void bgra_to_nv12_band(const Nv12Band& band);
void bgra_to_nv12_band(const Nv12Band& band, Nv12Isa isa);

// Rows per band for a frame of `height` rows: ⌈height / 4⌉ rounded up to an even number.
std::uint32_t nv12_rows_per_band(std::uint32_t height);

// Fills `nv12` (resized to W × H × 3 / 2) from the source, one thread per band, and returns once
// every band is done. Fails when a band thread cannot be started or the source holds fewer than
// source_width × source_height pixels. An empty frame size leaves `nv12` empty and succeeds.
Result<void> bgra_to_nv12(std::span<const std::uint8_t> source, std::uint32_t source_width,
                          std::uint32_t source_height, std::vector<std::uint8_t>& nv12);

}  // namespace bz::cekirdek
