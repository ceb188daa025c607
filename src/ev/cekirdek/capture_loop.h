#pragma once
// The capture thread of one peer connection: follows the input desktop, captures the chosen
// display (or all of them), converts to NV12, encodes, and hands one access unit per pass to the
// session at no more than 30 passes a second. It publishes the screen list, the CaptureArea and
// the cursor, and writes its figures into the session's status record. Runs on a plain thread of
// its own; everything it is given is used from that thread only, except the shared handles.

#include <memory>

#include "ev/cekirdek/capture_handles.h"
#include "ev/cekirdek/displays.h"
#include "ev/cekirdek/h264_encoder.h"
#include "ev/cekirdek/input_desktop.h"
#include "ortak/clock.h"

namespace bz::cekirdek {

struct CapturePlatform {
  std::unique_ptr<Displays> displays;
  std::unique_ptr<CursorReader> cursor;
  std::unique_ptr<InputDesktop> desktop;
  EncoderFactory create_encoder;
  const Clock* clock = nullptr;  // every wait and time stamp; must outlive the loop
};

// Returns when the thread ends: the stop flag is set, the queue is closed or stays full through
// all retries, more than 150 set-ups in a row fail, the encoder cannot be made, or a conversion
// band fails. The sending end of the queue is released on return.
void capture_encode_thread(CaptureHandles handles, CapturePlatform platform);

// The thread body the session starts per connection: the loop above on this machine's display,
// input desktop and H.264 encoder, timed by program_clock().
void capture_thread_entry(CaptureHandles handles);

}  // namespace bz::cekirdek
