#include "pictures.h"

#include <cstddef>

namespace bz::frame_counter {
namespace {

constexpr std::uint32_t BLACK = 0x000000;
constexpr std::uint32_t WHITE = 0xffffff;

// A fixed pseudo-random sequence (xorshift32), so every run paints the same scene.
class Sequence final {
 public:
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_ = 0x9e3779b9u;
};

std::uint32_t rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
}

class Tile final {
 public:
  Tile() : pixels_(static_cast<std::size_t>(TILE) * TILE) {}

  // Fills a rectangle whose corners wrap around the tile's edges.
  void fill(int left, int top, int width, int height, std::uint32_t colour) {
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) at(x, y) = colour;
    }
  }
  std::uint32_t& at(int x, int y) {
    const int wx = ((x % TILE) + TILE) % TILE;
    const int wy = ((y % TILE) + TILE) % TILE;
    return pixels_[static_cast<std::size_t>(wy) * TILE + static_cast<std::size_t>(wx)];
  }

 private:
  Pixels pixels_;
};

Tile make_tile() {
  Tile tile;
  for (int y = 0; y < TILE; ++y) {
    for (int x = 0; x < TILE; ++x) tile.at(x, y) = rgb(40 + y / 8, 70 + x / 16, 120 + y / 6);
  }
  Sequence random;
  for (int w = 0; w < 9; ++w) {
    const int left = random.below(TILE), top = random.below(TILE);
    const int width = 120 + random.below(200), height = 90 + random.below(160);
    const std::uint32_t body =
        rgb(200 + random.below(56), 200 + random.below(56), 200 + random.below(56));
    tile.fill(left, top, width, height, body);
    tile.fill(left, top, width, 18, rgb(30 + random.below(60), 60 + random.below(80), 140));
    for (int line = top + 28; line + 6 < top + height; line += 13) {
      for (int x = left + 8; x < left + width - 16;) {
        const int word = 10 + random.below(40);
        tile.fill(x, line, word, 6, rgb(random.below(60), random.below(60), random.below(60)));
        x += word + 6;
      }
    }
  }
  return tile;
}

}  // namespace

std::uint8_t counter_check(std::uint16_t value) {
  std::uint8_t crc = 0;
  for (const auto byte : {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) {
      crc = static_cast<std::uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

Pixels counter_strip(std::uint16_t value) {
  Pixels strip(static_cast<std::size_t>(COUNTER_WIDTH) * COUNTER_HEIGHT);
  const auto gray = static_cast<std::uint32_t>(value ^ (value >> 1));
  const std::uint32_t code = (gray << COUNTER_CHECK_BITS) | counter_check(value);
  for (int bit = 0; bit < COUNTER_BITS; ++bit) {
    const bool one = ((code >> (COUNTER_BITS - 1 - bit)) & 1) != 0;
    for (int row = 0; row < 2; ++row) {
      const std::uint32_t colour = (one != (row == 1)) ? WHITE : BLACK;
      for (int y = row * COUNTER_BLOCK; y < (row + 1) * COUNTER_BLOCK; ++y) {
        for (int x = bit * COUNTER_BLOCK; x < (bit + 1) * COUNTER_BLOCK; ++x) {
          strip[static_cast<std::size_t>(y) * COUNTER_WIDTH + static_cast<std::size_t>(x)] = colour;
        }
      }
    }
  }
  return strip;
}

std::optional<std::uint16_t> read_counter_strip(std::span<const std::uint8_t> luma) {
  if (luma.size() < static_cast<std::size_t>(COUNTER_WIDTH) * COUNTER_HEIGHT) return {};
  const auto block = [&](int bit, int row) {
    constexpr int q = COUNTER_BLOCK / 4;
    int sum = 0, n = 0;
    for (int y = row * COUNTER_BLOCK + q; y < (row + 1) * COUNTER_BLOCK - q; ++y) {
      for (int x = bit * COUNTER_BLOCK + q; x < (bit + 1) * COUNTER_BLOCK - q; ++x, ++n) {
        sum += luma[static_cast<std::size_t>(y) * COUNTER_WIDTH + static_cast<std::size_t>(x)];
      }
    }
    return sum / n;
  };
  std::uint32_t code = 0;
  for (int bit = 0; bit < COUNTER_BITS; ++bit) {
    const int upper = block(bit, 0), lower = block(bit, 1);
    const bool one = upper > 160 && lower < 96, zero = upper < 96 && lower > 160;
    if (!one && !zero) return {};
    code = (code << 1) | (one ? 1u : 0u);
  }
  const auto check = static_cast<std::uint8_t>(code & ((1u << COUNTER_CHECK_BITS) - 1));
  auto value = static_cast<std::uint16_t>(code >> COUNTER_CHECK_BITS);
  for (std::uint16_t shift = value >> 1; shift != 0; shift >>= 1) value ^= shift;
  if (counter_check(value) != check) return {};
  return value;
}

Pixels tiled_scene(int width, int height) {
  Tile tile = make_tile();
  Pixels out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)] = tile.at(x, y);
    }
  }
  return out;
}

}  // namespace bz::frame_counter
