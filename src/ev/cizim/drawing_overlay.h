#pragma once
// The drawing overlay: a thread per open overlay that shows the technician's strokes over the
// captured area until its channel closes.

#include <memory>

#include "ev/baglanti/connection_settings.h"
#include "ev/cizim/drawing_channel.h"
#include "ev/cizim/overlay_window.h"
#include "ev/cizim/stroke_store.h"

namespace bz::cizim {

// How long the thread waits for a command between two turns of servicing its window.
inline constexpr auto OVERLAY_PASS = std::chrono::milliseconds(15);

// Thread body: clears the process's stroke store, makes the window with `make_window` over the
// area, then applies the channel's commands to the store and repaints the window after each
// batch of commands or move of the area (a window that follows the captured screen), hidden while
// there is no stroke. When the channel closes the window goes and the store is cleared. A window
// that cannot be made leaves the thread emptying the channel until it closes.
void run_drawing_overlay(DrawingReceiver commands,
                         std::shared_ptr<baglanti::SharedCaptureArea> area,
                         OverlayWindowFactory make_window, StrokeStore& store);

// `run_drawing_overlay` with this platform's window and the process-wide store.
void drawing_overlay_thread(DrawingReceiver commands,
                            std::shared_ptr<baglanti::SharedCaptureArea> area);

// Starts `drawing_overlay_thread` on a detached thread of its own; a thread that cannot be
// started is a fatal fault.
void start_drawing_overlay(DrawingReceiver commands,
                           std::shared_ptr<baglanti::SharedCaptureArea> area);

}  // namespace bz::cizim
