#pragma once
// The overlay's picture, drawn without any window system: every stroke as a polyline of round
// pen strokes on an indexed canvas the size of the overlay. The platform window turns the canvas
// into its colours and its shape.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "ev/cizim/stroke.h"

namespace bz::cizim {

struct StrokeRgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// Red, amber, green, blue: the colour indexes 0..3.
inline constexpr std::array<StrokeRgb, 4> STROKE_COLOURS = {{
    {230, 30, 40},
    {250, 200, 0},
    {20, 190, 90},
    {30, 120, 255},
}};

// ⌊height / 220⌋, at least 3 and at most 10.
int pen_width(std::uint32_t height);

// One byte a pixel, row after row: 0 is transparent, 1 + colour index is painted.
class OverlayRaster final {
 public:
  OverlayRaster(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // 0 for transparent, else 1 + the colour index. Outside the canvas: 0.
  std::uint8_t at(std::int64_t x, std::int64_t y) const;
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  bool empty() const;

  // Paints `stroke` with a round pen of `pen` pixels: the first point, a line one pixel to its
  // right (so a lone point leaves a dot), and lines through every further point. A point maps to
  // x × width, y × height in single precision, truncated toward zero.
  void paint(const Stroke& stroke, int pen);

 private:
  void fill_row(std::int64_t y, double from, double to, std::uint8_t value);
  void segment(double ax, double ay, double bx, double by, double radius, std::uint8_t value);

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> pixels_;
};

// The canvas of `width` × `height` (each at least 1) with every stroke in list order.
OverlayRaster rasterise(const std::deque<Stroke>& strokes, std::uint32_t width,
                        std::uint32_t height);

}  // namespace bz::cizim
