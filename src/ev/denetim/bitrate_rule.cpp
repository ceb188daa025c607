#include "ev/denetim/bitrate_rule.h"

#include <algorithm>

namespace bz::denetim {

cekirdek::BitrateBand band_for_area(baglanti::SharedCaptureArea& area, std::uint8_t picture_mode) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  {
    auto locked = area.lock();
    width = locked->width;
    height = locked->height;
  }
  return cekirdek::bitrate_band(picture_mode, width, height);
}

std::uint32_t bitrate_after_loss(std::uint32_t current, double loss, cekirdek::BitrateBand band) {
  double r = static_cast<double>(current);
  if (loss > LOSS_HIGH) {
    r *= 0.7;
  } else if (loss < LOSS_LOW) {
    r *= 1.15;
  }
  r = std::clamp(r, 0.0, 4'294'967'295.0);
  return cekirdek::clamp_to_band(static_cast<std::uint32_t>(r), band);
}

}  // namespace bz::denetim
