#include "ev/cizim/overlay_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bz::cizim {
namespace {

// A fraction of the overlay's size in pixels, in single precision, truncated toward zero and
// saturated to 32 bits; NaN gives 0.
std::int32_t to_pixel(float fraction, std::uint32_t size) {
  const float v = fraction * static_cast<float>(size);
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

int pen_width(std::uint32_t height) {
  return static_cast<int>(std::clamp<std::uint32_t>(height / 220, 3, 10));
}

OverlayRaster::OverlayRaster(std::uint32_t width, std::uint32_t height)
    : width_(std::max<std::uint32_t>(width, 1)),
      height_(std::max<std::uint32_t>(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * height_, 0) {}

std::uint8_t OverlayRaster::at(std::int64_t x, std::int64_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)];
}

bool OverlayRaster::empty() const {
  return std::all_of(pixels_.begin(), pixels_.end(), [](std::uint8_t p) { return p == 0; });
}

void OverlayRaster::fill_row(std::int64_t y, double from, double to, std::uint8_t value) {
  if (y < 0 || y >= height_ || !(from <= to)) return;
  const double first = std::max(0.0, std::ceil(from));
  const double last = std::min(static_cast<double>(width_) - 1, std::floor(to));
  if (first > last) return;
  std::uint8_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
  std::fill(row + static_cast<std::size_t>(first), row + static_cast<std::size_t>(last) + 1, value);
}

// Every pixel whose centre lies within `radius` of the segment a–b (a capsule: the pen's round
// ends and joins). Row by row, the capsule's cut is one interval: the union of the cuts of the
// two end discs and of the band between them.
void OverlayRaster::segment(double ax, double ay, double bx, double by, double radius,
                            std::uint8_t value) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  const double length = std::sqrt(length2);
  const double r2 = radius * radius;
  const auto top = static_cast<std::int64_t>(std::ceil(std::min(ay, by) - radius));
  const auto bottom = static_cast<std::int64_t>(std::floor(std::max(ay, by) + radius));
  for (std::int64_t y = std::max<std::int64_t>(top, 0);
       y <= std::min<std::int64_t>(bottom, std::int64_t{height_} - 1); ++y) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    const auto disc = [&](double cx, double cy) {
      const double h2 = r2 - (y - cy) * (y - cy);
      if (h2 < 0) return;
      const double h = std::sqrt(h2);
      lo = std::min(lo, cx - h);
      hi = std::max(hi, cx + h);
    };
    disc(ax, ay);
    disc(bx, by);
    if (length2 > 0) {
      // Along the segment: 0 <= dx (x - ax) + dy (y - ay) <= length²; across it:
      // |dx (y - ay) - dy (x - ax)| <= radius × length. Both are intervals in x.
      double from = -std::numeric_limits<double>::infinity();
      double to = std::numeric_limits<double>::infinity();
      bool none = false;
      const auto within = [&](double slope, double offset, double low, double high) {
        // low <= slope × x + offset <= high
        if (slope == 0) {
          if (offset < low || offset > high) none = true;
          return;
        }
        double a = (low - offset) / slope;
        double b = (high - offset) / slope;
        if (a > b) std::swap(a, b);
        from = std::max(from, a);
        to = std::min(to, b);
      };
      within(dx, dy * (y - ay) - dx * ax, 0, length2);
      within(-dy, dx * (y - ay) + dy * ax, -radius * length, radius * length);
      if (!none && from <= to) {
        lo = std::min(lo, from);
        hi = std::max(hi, to);
      }
    }
    fill_row(y, lo, hi, value);
  }
}

void OverlayRaster::paint(const Stroke& stroke, int pen) {
  if (stroke.points.empty()) return;
  const std::uint8_t value = static_cast<std::uint8_t>(1 + (stroke.colour & 3));
  const double radius = pen / 2.0;
  double px = to_pixel(stroke.points.front().x, width_);
  double py = to_pixel(stroke.points.front().y, height_);
  segment(px, py, px + 1, py, radius, value);
  for (std::size_t i = 1; i < stroke.points.size(); ++i) {
    const double x = to_pixel(stroke.points[i].x, width_);
    const double y = to_pixel(stroke.points[i].y, height_);
    segment(px, py, x, y, radius, value);
    px = x;
    py = y;
  }
}

OverlayRaster rasterise(const std::deque<Stroke>& strokes, std::uint32_t width,
                        std::uint32_t height) {
  OverlayRaster raster(width, height);
  const int pen = pen_width(raster.height());
  for (const Stroke& stroke : strokes) raster.paint(stroke, pen);
  return raster;
}

}  // namespace bz::cizim
