#include "ev/giris/pointer_position.h"

#include <cmath>
#include <limits>

namespace bz::giris {
namespace {

// The span a fraction is multiplied by: the last pixel's offset, 0 for an empty area.
double last_offset(std::uint32_t extent) { return extent == 0 ? 0.0 : double(extent) - 1.0; }

// Round half away from zero, then saturate into Int; NaN gives 0.
template <class Int>
Int round_saturated(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= double(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (r >= double(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

double normalise(double p, std::int32_t origin, std::int32_t extent) {
  const double span = extent < 3 ? 1.0 : double(extent) - 1.0;
  return (p - double(origin)) * 65535.0 / span;
}

}  // namespace

PointerMove pointer_position(double x, double y, const baglanti::CaptureArea& area) {
  return PointerMove{x * last_offset(area.width) + double(area.left),
                     y * last_offset(area.height) + double(area.top)};
}

NormalisedPosition normalised_position(const PointerMove& at, const VirtualScreen& screen) {
  return NormalisedPosition{
      round_saturated<std::int32_t>(normalise(at.x, screen.left, screen.width)),
      round_saturated<std::int32_t>(normalise(at.y, screen.top, screen.height))};
}

RootPixel root_pixel(const PointerMove& at) {
  return RootPixel{round_saturated<std::int16_t>(at.x), round_saturated<std::int16_t>(at.y)};
}

}  // namespace bz::giris
