#include "bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace bz::bench {
namespace {

void put(Bgra& p, std::uint32_t w, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
         std::uint8_t b) {
  std::uint8_t* px = p.data() + (std::size_t{y} * w + x) * 4;
  px[0] = b;
  px[1] = g;
  px[2] = r;
  px[3] = 255;
}

// Whether a text page has ink at (x, row): glyphs of 7×12 pixels in lines of 18 rows and words of
// varying length, made up from a hash so the page looks like text rather than a pattern.
bool ink(std::uint32_t x, std::uint64_t row) {
  const std::uint64_t line = row / 18, in_line = row % 18;
  if (in_line < 3 || in_line >= 15) return false;
  const std::uint64_t glyph = x / 8, in_glyph = x % 8;
  if (in_glyph == 7) return false;
  std::uint64_t h = (line * 1315423911u) ^ (glyph * 2654435761u);
  h ^= h >> 13;
  h *= 0x5bd1e995;
  if ((h >> 7) % 7 == 0) return false;  // a blank between words
  const std::uint64_t bits = h ^ (in_glyph * 0x9e3779b97f4a7c15ull) ^ ((in_line - 3) * 0x632be5ab);
  return ((bits >> ((in_glyph + in_line) % 29)) & 3) == 0;
}

}  // namespace

Bgra desktop_picture(std::uint32_t w, std::uint32_t h) {
  Bgra p(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Wallpaper gradient, a panel at the bottom, two windows with title bars and text.
      std::uint8_t r = static_cast<std::uint8_t>(30 + 40 * y / h), g = 60,
                   b = static_cast<std::uint8_t>(120 + 80 * x / w);
      if (y > h - h / 24) r = g = b = 40;
      const bool win1 = x > w / 10 && x < w / 2 && y > h / 8 && y < h * 3 / 4;
      const bool win2 = x > w * 2 / 5 && x < w * 9 / 10 && y > h / 5 && y < h * 5 / 6;
      if (win1 || win2) {
        const std::uint32_t top = win2 ? h / 5 : h / 8;
        if (y < top + 30) {
          r = 200, g = 200, b = 210;
        } else {
          const bool dark = ink(x, y + (win2 ? 1000 : 0));
          r = g = b = dark ? 20 : 250;
        }
      }
      put(p, w, x, y, r, g, b);
    }
  }
  return p;
}

ScrollingText::ScrollingText(std::uint32_t w, std::uint32_t h)
    : w_(w), h_(h), page_rows_(h * 4), page_(std::size_t{w} * h * 4 * 4) {
  for (std::uint32_t y = 0; y < page_rows_; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t v = ink(x, y) ? 25 : 245;
      put(page_, w, x, y, v, v, v);
    }
  }
}

void ScrollingText::frame(std::uint64_t n, Bgra& out) const {
  out.resize(std::size_t{w_} * h_ * 4);
  const std::size_t row = std::size_t{w_} * 4;
  for (std::uint32_t y = 0; y < h_; ++y) {
    const std::uint64_t src = (y + 4 * n) % page_rows_;
    std::memcpy(out.data() + y * row, page_.data() + src * row, row);
  }
}

FullMotion::FullMotion(std::uint32_t w, std::uint32_t h)
    : w_(w), h_(h), bw_(w + 512), bh_(h + 512), base_(std::size_t{bw_} * bh_ * 4) {
  for (std::uint32_t y = 0; y < bh_; ++y) {
    for (std::uint32_t x = 0; x < bw_; ++x) {
      const double u = 8.0 * x / w, v = 6.0 * y / h;
      auto channel = [&](double phase) {
        const double s = std::sin(u + phase) * std::cos(v - phase) + 0.3 * std::sin(3 * u * v);
        return static_cast<std::uint8_t>(std::clamp(128.0 + 95.0 * s, 0.0, 255.0));
      };
      put(base_, bw_, x, y, channel(0), channel(2.1), channel(4.2));
    }
  }
}

void FullMotion::frame(std::uint64_t n, Bgra& out) const {
  out.resize(std::size_t{w_} * h_ * 4);
  const std::uint32_t dx = static_cast<std::uint32_t>((5 * n) % 512);
  const std::uint32_t dy = static_cast<std::uint32_t>((3 * n) % 512);
  std::uint32_t seed = static_cast<std::uint32_t>(n) * 747796405u + 1;
  for (std::uint32_t y = 0; y < h_; ++y) {
    const std::uint8_t* src = base_.data() + ((std::size_t{y} + dy) * bw_ + dx) * 4;
    std::uint8_t* dst = out.data() + std::size_t{y} * w_ * 4;
    for (std::uint32_t i = 0; i < w_ * 4; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int v = src[i] + static_cast<int>(seed >> 29) - 4;  // grain of ±4
      dst[i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

}  // namespace bz::bench
