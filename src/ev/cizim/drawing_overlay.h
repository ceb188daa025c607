#pragma once
// The drawing overlay: a thread per open overlay that shows the technician's strokes over the
// captured area until its channel closes.

#include <memory>

#include "ev/cekirdek/capture_handles.h"
#include "ev/cizim/drawing_channel.h"

namespace bz::cizim {

// Thread body: takes commands until the sending end is gone.
//
// This version has no overlay window on X yet: the thread takes each command and drops it, the
// way the overlay behaves when its window cannot be created. The overlay therefore still counts
// as open ("cizim") while its channel is held.
void drawing_overlay_thread(DrawingReceiver commands,
                            std::shared_ptr<cekirdek::SharedCaptureArea> area);

// Starts `drawing_overlay_thread` on a detached thread of its own; a thread that cannot be
// started is a fatal fault.
void start_drawing_overlay(DrawingReceiver commands,
                           std::shared_ptr<cekirdek::SharedCaptureArea> area);

}  // namespace bz::cizim
