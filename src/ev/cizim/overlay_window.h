#pragma once
// The overlay's window on this platform: topmost over the captured area, never taking the
// pointer or the focus, showing only the painted pixels of the overlay's picture. Made, used and
// destroyed on the overlay thread alone.

#include <memory>

#include "ev/baglanti/capture_area.h"
#include "ev/cizim/overlay_raster.h"

namespace bz::cizim {

class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;

  // Handles what the window system has sent the window; called at least every 15 ms.
  virtual void service() = 0;
  // Moves and resizes the window (shown or not) to `area`, in virtual-desktop pixels.
  virtual void move_to(const baglanti::CaptureArea& area) = 0;
  // Shows the window without activating it and puts it on top of the other topmost windows.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Replaces the window's picture: its painted pixels in their colours, the rest see-through.
  // The raster has the window's current size.
  virtual void paint(const OverlayRaster& picture) = 0;
};

// Makes the window over `area`, not shown; null when the window system refuses.
using OverlayWindowFactory =
    std::unique_ptr<OverlayWindow> (*)(const baglanti::CaptureArea& area);

// The backend of this platform.
std::unique_ptr<OverlayWindow> create_overlay_window(const baglanti::CaptureArea& area);

}  // namespace bz::cizim
