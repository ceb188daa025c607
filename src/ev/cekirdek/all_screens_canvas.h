#pragma once
// All displays on one canvas: the bounding box of the displays, scaled down to fit 3840×2160 and
// composed by nearest neighbour (plain row copies when nothing is scaled).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ev/cekirdek/capture_source.h"
#include "ev/cekirdek/capture_types.h"
#include "ev/cekirdek/displays.h"

namespace bz::cekirdek {

struct CanvasGeometry {
  double scale = 1.0;  // 0 < scale ≤ 1
  std::uint32_t canvas_width = 2;
  std::uint32_t canvas_height = 2;
  std::int32_t box_left = 0;
  std::int32_t box_top = 0;
  std::int64_t box_width = 2;  // at least 2
  std::int64_t box_height = 2;

  baglanti::CaptureArea area() const;
};

// Precondition: at least one screen.
CanvasGeometry canvas_geometry(std::span<const ScreenEntry> screens);

// Draws one output's picture at its place on the canvas. `place` gives the output's left and top
// on the desktop; the copy is sized from the picture's own width and height. `canvas` must already
// have the geometry's canvas size.
void draw_output(Picture& canvas, const CanvasGeometry& geometry, std::int32_t left,
                 std::int32_t top, const Picture& picture);
// The same for an output whose pictures count pixels of their own (a scaled monitor's screen
// cast carries more than its layout rectangle has): the picture is fitted to `place`, the
// output's desktop rectangle.
void draw_output(Picture& canvas, const CanvasGeometry& geometry, const baglanti::CaptureArea& place,
                 const Picture& picture);

// Takes over the grabbers (one per screen, in list order).
std::unique_ptr<CaptureSource> all_screens_source(
    CanvasGeometry geometry, std::vector<std::unique_ptr<ScreenGrabber>> outputs);

}  // namespace bz::cekirdek
