#pragma once
// Where a "fare" message puts the pointer: 0 and 1 address the first and last pixel of the
// captured area (one screen, or the bounding box of all screens).

#include <cstdint>

#include "ev/baglanti/capture_area.h"
#include "ev/giris/input_events.h"

namespace bz::giris {

// x and y are fractions 0…1 of the area (the caller has checked the range). An area of width
// (height) 0 or 1 maps every x (y) to its left (top) edge.
PointerMove pointer_position(double x, double y, const baglanti::CaptureArea& area);

// The virtual desktop spanning every screen, in the same pixels as the captured area.
struct VirtualScreen {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Absolute mouse coordinates normalised to 0…65535 over the virtual desktop, as the Windows input
// call takes them.
struct NormalisedPosition {
  std::int32_t dx = 0;
  std::int32_t dy = 0;

  bool operator==(const NormalisedPosition&) const = default;
};

// (p − origin) × 65535 / (extent − 1), rounded half away from zero and saturated to 32 bits (NaN
// gives 0); a width or height below 3 counts as 2.
NormalisedPosition normalised_position(const PointerMove& at, const VirtualScreen& screen);

// The X root-window pixel of a position: rounded to the nearest pixel and kept inside the 16-bit
// coordinates of the X protocol.
struct RootPixel {
  std::int16_t x = 0;
  std::int16_t y = 0;

  bool operator==(const RootPixel&) const = default;
};
RootPixel root_pixel(const PointerMove& at);

}  // namespace bz::giris
