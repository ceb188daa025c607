#pragma once
// The control channel's side of the video bitrate: "kalite" adapts the target to the packet loss
// the technician reports, "kip" keeps it inside the band of the new picture mode. The band is the
// capture thread's (ev/cekirdek/bitrate_band.h), built here from the captured area; when all
// screens are captured and the picture is scaled down, the capture thread's band differs and it
// applies its own.

#include <cstdint>

#include "ev/cekirdek/bitrate_band.h"
#include "ev/cekirdek/capture_handles.h"

namespace bz::denetim {

// Loss above this lowers the target by 30 %; loss below LOSS_LOW raises it by 15 %; both bounds
// included in the band that keeps it.
inline constexpr double LOSS_HIGH = 0.02;
inline constexpr double LOSS_LOW = 0.005;

// The band of the mode for the captured area's width and height (read under its lock).
cekirdek::BitrateBand band_for_area(baglanti::SharedCaptureArea& area, std::uint8_t picture_mode);

// The new target after a "kalite" report: computed in double, limited to the 32-bit range,
// truncated (not rounded), then clamped into the band.
std::uint32_t bitrate_after_loss(std::uint32_t current, double loss, cekirdek::BitrateBand band);

}  // namespace bz::denetim
