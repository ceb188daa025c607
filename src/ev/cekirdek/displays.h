#pragma once
// The display system seen by the capture thread: the attached displays, a grabber per display and
// the mouse cursor. Linux backend on XCB (displays_x11.cpp); tests use fakes. Every object here
// belongs to the thread that made it (one X connection per thread).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ev/baglanti/capture_area.h"
#include "ev/cekirdek/capture_types.h"
#include "ev/cekirdek/nv12.h"
#include "ev/masaustu/screen_cast.h"
#include "ortak/result.h"

namespace bz::cekirdek {

// What one grab gives. NEW_FRAME: the picture holds the display's current image, sized from the
// image actually delivered. NO_NEW_FRAME: nothing arrived within the time-out; the picture is left
// as it was. ERROR: the grabber is broken; the caller drops it and opens a new one.
enum class FrameResult { NEW_FRAME, NO_NEW_FRAME, ERROR };

// One opened display output.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // The output's desktop rectangle.
  virtual baglanti::CaptureArea rectangle() const = 0;
  // The size of the pictures it delivers: the rectangle's, unless the output's pictures count
  // pixels of their own (a scaled monitor's screen cast carries the monitor's pixels).
  virtual FrameSize picture_size() const {
    const baglanti::CaptureArea r = rectangle();
    return {r.width, r.height};
  }
  virtual FrameResult acquire_frame(Picture& picture, std::chrono::milliseconds timeout) = 0;
  // Waits up to `timeout` for the output to change since the last grab: true as soon as it has
  // (the next acquire_frame then delivers at once), false when the time passed without a change.
  // A grabber that cannot tell when its output changes returns false at once.
  virtual bool wait_for_change(std::chrono::milliseconds timeout) {
    (void)timeout;
    return false;
  }
};

class Displays {
 public:
  virtual ~Displays() = default;
  // The attached displays in the system's own order (see enumerate_screens for the sorted list).
  virtual std::vector<ScreenEntry> list_screens() = 0;
  virtual Result<std::unique_ptr<ScreenGrabber>> open_output(const ScreenEntry& screen) = 0;
  // The whole desktop, for a system that lists no display.
  virtual Result<std::unique_ptr<ScreenGrabber>> open_primary() = 0;
  // Why the display system is gone for good (a compositor that ended the sharing), so the
  // capture ends at once instead of retrying; nothing while it serves.
  virtual std::optional<std::string> ended() { return std::nullopt; }
};

// The cursor as the system reports it.
struct CursorSample {
  std::int32_t x = 0;  // virtual-desktop pixels
  std::int32_t y = 0;
  bool showing = false;
  std::string shape = "default";  // CSS cursor name
};

class CursorReader {
 public:
  virtual ~CursorReader() = default;
  // Nothing when the cursor cannot be read this time.
  virtual std::optional<CursorSample> read_cursor() = 0;
};

struct CaptureBackend {
  std::unique_ptr<Displays> displays;
  std::unique_ptr<CursorReader> cursor;
};
using X11CaptureBackend = CaptureBackend;

// The X11 display system on $DISPLAY: RandR monitors, MIT-SHM grabs (XGetImage without SHM) and
// the XFixes cursor, sharing one connection. The connection is opened on first use and again
// after it broke.
X11CaptureBackend open_x11_capture_backend();

// The display system of a Wayland session: the monitors of the screen cast `source` gives, each
// read from its stream through PipeWire, and the cursor from the streams' metadata (its position,
// and its shape recognised by comparing the streams' bitmap with the cursor theme's images). The
// source is asked again when the monitors changed.
Result<CaptureBackend> open_mutter_capture_backend(masaustu::ScreenCastSource source);

// Opens the display system the capture thread runs on; the host chooses which one.
using CaptureBackendOpener = std::function<Result<CaptureBackend>()>;

}  // namespace bz::cekirdek
