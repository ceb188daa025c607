#pragma once
// What bz-frame-counter paints, as plain pixels (32-bit BGRX rows): the scene behind the counter
// and the counter strip itself. The strip's layout is what the technician page reads back.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bz::frame_counter {

using Pixels = std::vector<std::uint32_t>;  // row-major BGRX

// The counter strip: two rows of COUNTER_BITS square blocks of COUNTER_BLOCK pixels, black for 0
// and white for 1, most significant bit on the left. The upper row holds the value, the lower
// row its complement, so a reader can tell a clean frame from a damaged or half-painted one. The
// value is painted in Gray code: an encoder that updates some of the strip's blocks and not yet the
// others shows bits of two successive values, which then still read as one of the two (in plain
// binary, 0x00FF and 0x0100 mixed could read as 0x01FF, a value painted 256 frames later). After
// the value's 16 bits come the 8 of its check (counter_check): a strip that mixes the blocks of two
// values further apart (a picture whose blocks were updated over several frames) fails the check
// and is not read as a third value.
inline constexpr int COUNTER_VALUE_BITS = 16;
inline constexpr int COUNTER_CHECK_BITS = 8;
inline constexpr int COUNTER_BITS = COUNTER_VALUE_BITS + COUNTER_CHECK_BITS;
inline constexpr int COUNTER_BLOCK = 32;
inline constexpr int COUNTER_LEFT = 32;  // the strip's place on the screen
inline constexpr int COUNTER_TOP = 32;
inline constexpr int COUNTER_WIDTH = COUNTER_BITS * COUNTER_BLOCK;
inline constexpr int COUNTER_HEIGHT = 2 * COUNTER_BLOCK;
// The band at the top of the screen that only the counter paints: a moving scene stays below it,
// so a grab between two paint requests never mixes the scene into the strip.
inline constexpr int COUNTER_BAND = COUNTER_TOP + COUNTER_HEIGHT + COUNTER_TOP;

// CRC-8 (polynomial x^8 + x^2 + x + 1, no reflection, start 0) of the value's two bytes, high
// byte first.
std::uint8_t counter_check(std::uint16_t value);

Pixels counter_strip(std::uint16_t value);

// The value in a strip's luma (COUNTER_WIDTH × COUNTER_HEIGHT bytes, row-major), read as the
// technician page reads it: each block's middle half plainly black or white, the lower row the
// complement of the upper, the check matching. Nothing when the strip is not clean.
std::optional<std::uint16_t> read_counter_strip(std::span<const std::uint8_t> luma);

// The scene is a tile of TILE × TILE pixels, repeated: window-like rectangles with title bars and
// lines of "text" over a gradient. It wraps at the tile's edges, so moving it by whole pixels
// modulo TILE never shows a seam.
inline constexpr int TILE = 512;

// `width` × `height` pixels of the repeated tile, starting at the tile's top left.
Pixels tiled_scene(int width, int height);

}  // namespace bz::frame_counter
