#include "ev/cekirdek/all_screens_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace bz::cekirdek {
namespace {

using std::chrono::milliseconds;

std::int64_t at_least_2(std::int64_t v) { return v < 3 ? 2 : v; }

std::uint32_t scaled_side(std::int64_t side, double scale) {
  double v = std::trunc(static_cast<double>(side) * scale);
  v = std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  auto n = static_cast<std::uint32_t>(v);
  if (n < 3) n = 2;
  return n & ~1u;
}

std::int64_t nearest(double v) { return std::llround(v); }  // halfway away from zero

class AllScreensSource final : public CaptureSource {
 public:
  AllScreensSource(CanvasGeometry geometry, std::vector<std::unique_ptr<ScreenGrabber>> outputs)
      : geometry_(geometry), outputs_(std::move(outputs)), pictures_(outputs_.size()) {}

  baglanti::CaptureArea area() const override { return geometry_.area(); }
  std::uint32_t width() const override { return geometry_.canvas_width; }
  std::uint32_t height() const override { return geometry_.canvas_height; }

  FrameResult capture(Picture& canvas) override {
    bool fresh = false;
    if (canvas.width != geometry_.canvas_width || canvas.height != geometry_.canvas_height ||
        !canvas.whole()) {
      canvas.resize(geometry_.canvas_width, geometry_.canvas_height);
      std::fill(canvas.bgra.begin(), canvas.bgra.end(), std::uint8_t{0});
      fresh = true;
    }
    bool changed = false;  // this output or one before it delivered a new frame
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
      const FrameResult r = outputs_[k]->acquire_frame(pictures_[k], milliseconds(k == 0 ? 5 : 0));
      if (r == FrameResult::ERROR) return FrameResult::ERROR;
      changed = changed || r == FrameResult::NEW_FRAME;
      const Picture& picture = pictures_[k];
      if ((fresh || changed) && !picture.empty() && picture.whole()) {
        // A picture of the output's own size fills its rectangle (a scaled monitor's carries
        // more pixels than that); one of another size (the display was just resized) is drawn
        // as it is until the set-up follows.
        const baglanti::CaptureArea rect = outputs_[k]->rectangle();
        const FrameSize own = outputs_[k]->picture_size();
        if (picture.width == own.width && picture.height == own.height) {
          draw_output(canvas, geometry_, rect, picture);
        } else {
          draw_output(canvas, geometry_, rect.left, rect.top, picture);
        }
      }
    }
    // The canvas is drawn only where an output changed; with none it is as it was.
    return fresh || changed ? FrameResult::NEW_FRAME : FrameResult::NO_NEW_FRAME;
  }

 private:
  CanvasGeometry geometry_;
  std::vector<std::unique_ptr<ScreenGrabber>> outputs_;
  std::vector<Picture> pictures_;
};

}  // namespace

baglanti::CaptureArea CanvasGeometry::area() const {
  return {box_left, box_top, static_cast<std::uint32_t>(box_width),
          static_cast<std::uint32_t>(box_height)};
}

CanvasGeometry canvas_geometry(std::span<const ScreenEntry> screens) {
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = left;
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = right;
  for (const ScreenEntry& s : screens) {
    left = std::min<std::int64_t>(left, s.left);
    top = std::min<std::int64_t>(top, s.top);
    right = std::max<std::int64_t>(right, std::int64_t{s.left} + s.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{s.top} + s.height);
  }
  CanvasGeometry g;
  g.box_left = static_cast<std::int32_t>(left);
  g.box_top = static_cast<std::int32_t>(top);
  g.box_width = at_least_2(right - left);
  g.box_height = at_least_2(bottom - top);
  const double s = std::min(3840.0 / static_cast<double>(g.box_width),
                            2160.0 / static_cast<double>(g.box_height));
  g.scale = std::min(s, 1.0);
  g.canvas_width = scaled_side(g.box_width, g.scale);
  g.canvas_height = scaled_side(g.box_height, g.scale);
  return g;
}

void draw_output(Picture& canvas, const CanvasGeometry& g, std::int32_t left, std::int32_t top,
                 const Picture& picture) {
  draw_output(canvas, g, baglanti::CaptureArea{left, top, picture.width, picture.height}, picture);
}

void draw_output(Picture& canvas, const CanvasGeometry& g, const baglanti::CaptureArea& place,
                 const Picture& picture) {
  const std::int64_t w = picture.width;
  const std::int64_t h = picture.height;
  if (w == 0 || h == 0 || place.width == 0 || place.height == 0 || !picture.whole() ||
      !canvas.whole()) {
    return;
  }
  const double s = g.scale;
  // Canvas pixels per picture pixel, each way.
  const double sx = s * static_cast<double>(place.width) / static_cast<double>(w);
  const double sy = s * static_cast<double>(place.height) / static_cast<double>(h);
  const std::int64_t dx = std::int64_t{place.left} - g.box_left;
  const std::int64_t dy = std::int64_t{place.top} - g.box_top;
  const std::int64_t x0 = nearest(static_cast<double>(dx) * s);
  const std::int64_t y0 = nearest(static_cast<double>(dy) * s);
  const std::int64_t x1 = nearest(static_cast<double>(dx + place.width) * s);
  const std::int64_t y1 = nearest(static_cast<double>(dy + place.height) * s);
  const std::int64_t cw = canvas.width;
  const std::int64_t ch = canvas.height;
  const std::int64_t cx0 = std::max<std::int64_t>(x0, 0);
  const std::int64_t cx1 = std::max<std::int64_t>(std::min(x1, cw), 0);
  const std::int64_t cy0 = std::max<std::int64_t>(y0, 0);
  const std::int64_t cy1 = std::min(y1, ch);
  if (cx1 <= cx0 || cy1 <= cy0) return;

  const std::uint8_t* src = picture.pixels().data();
  std::uint8_t* dst = canvas.bgra.data();
  if (sx == 1.0 && sy == 1.0) {
    const auto bytes = static_cast<std::size_t>(cx1 - cx0) * 4;
    for (std::int64_t y = cy0; y < cy1; ++y) {
      std::memcpy(dst + (y * cw + cx0) * 4, src + ((y - y0) * w + (cx0 - x0)) * 4, bytes);
    }
    return;
  }
  std::vector<std::int64_t> columns(static_cast<std::size_t>(cx1 - cx0));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const double q =
        std::floor((static_cast<double>(cx0 - x0 + static_cast<std::int64_t>(i)) + 0.5) / sx);
    columns[i] = std::min<std::int64_t>(q < 0 ? 0 : static_cast<std::int64_t>(q), w - 1);
  }
  for (std::int64_t y = cy0; y < cy1; ++y) {
    const double q = std::floor((static_cast<double>(y - y0) + 0.5) / sy);
    const std::int64_t sy = std::min<std::int64_t>(q < 0 ? 0 : static_cast<std::int64_t>(q), h - 1);
    const std::uint8_t* row = src + sy * w * 4;
    std::uint8_t* out = dst + (y * cw + cx0) * 4;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      std::memcpy(out + i * 4, row + columns[i] * 4, 4);
    }
  }
}

std::unique_ptr<CaptureSource> all_screens_source(
    CanvasGeometry geometry, std::vector<std::unique_ptr<ScreenGrabber>> outputs) {
  return std::make_unique<AllScreensSource>(geometry, std::move(outputs));
}

}  // namespace bz::cekirdek
