#pragma once
// What one capture set-up shows: one display, or all displays composed on one canvas.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "ev/baglanti/capture_area.h"
#include "ev/cekirdek/capture_types.h"
#include "ev/cekirdek/displays.h"
#include "ortak/result.h"

namespace bz::cekirdek {

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // The rectangle the video shows (for all screens the unscaled bounding box).
  virtual baglanti::CaptureArea area() const = 0;
  // The size of the pictures this source delivers (for all screens the canvas).
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  // One capture pass into `picture`; see FrameResult.
  virtual FrameResult capture(Picture& picture) = 0;
  // See ScreenGrabber::wait_for_change; a source that cannot tell returns false at once.
  virtual bool wait_for_change(std::chrono::milliseconds timeout) {
    (void)timeout;
    return false;
  }
};

struct OpenedSource {
  std::unique_ptr<CaptureSource> source;
  std::uint64_t index_used = 0;  // ALL_SCREENS for the canvas
};

// `screens` is the sorted list. ALL_SCREENS with two or more displays opens them all on a canvas;
// otherwise the selected index, or index 0 when there is no such display, or the whole desktop
// when the list is empty. Any output that cannot be opened fails the whole set-up.
Result<OpenedSource> open_capture_source(std::uint64_t selection,
                                         std::span<const ScreenEntry> screens, Displays& displays);

// A single display, grabbed straight into the caller's picture with a 5 ms time-out.
std::unique_ptr<CaptureSource> single_output_source(std::unique_ptr<ScreenGrabber> grabber);

}  // namespace bz::cekirdek
