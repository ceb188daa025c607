#pragma once
// Which 16×16 macroblocks of an NV12 picture are the same as in the picture before it, so the
// encoder can leave them as they are instead of searching each of them again (on a still desktop a
// keystroke changes a few dozen of 8,160 at 1920×1080).

#include <cstdint>
#include <span>
#include <vector>

namespace bz::cekirdek {

// Sets `same` to one byte per macroblock, row by row ((W + 15) / 16 × (H + 15) / 16): 1 where
// every luma and chroma byte of the block lies unchanged between `before` and `now` (both tight
// W × H × 3 / 2 NV12), else 0. Blocks at the right and bottom edges compare only the pixels inside
// the picture.
void find_unchanged_blocks(std::span<const std::uint8_t> now, std::span<const std::uint8_t> before,
                           std::uint32_t width, std::uint32_t height,
                           std::vector<std::uint8_t>& same);

}  // namespace bz::cekirdek
