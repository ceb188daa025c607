#pragma once
// Which part of the desktop one peer connection's video shows: the capture thread writes it, the
// input and drawing workers map the technician's coordinates through it.

#include <cstdint>

namespace bz::baglanti {

// The selection value that asks for all displays on one canvas.
inline constexpr std::uint64_t ALL_SCREENS = 1000;

// The rectangle the video shows, in virtual-desktop (X root window) pixels. For all screens it is
// the bounding box of all displays, not the scaled canvas.
struct CaptureArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;

  bool operator==(const CaptureArea&) const = default;
};

}  // namespace bz::baglanti
