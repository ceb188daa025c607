#pragma once
// The capture thread of one peer connection: follows the input desktop, captures the chosen
// display (or all of them), converts to NV12, encodes, and hands one access unit per pass to the
// session at no more than 30 passes a second. It publishes the screen list, the CaptureArea and
// the cursor, and writes its figures into the session's status record. Runs on a plain thread of
// its own; everything it is given is used from that thread only, except the shared handles and,
// for frames above `overlap_above` pixels, the encoder, the clock and the frame queue, which a
// second thread of its own uses one frame at a time.

#include <memory>
#include <string_view>

#include "ev/cekirdek/capture_handles.h"
#include "ev/cekirdek/displays.h"
#include "ev/cekirdek/h264_encoder.h"
#include "ev/masaustu/input_desktop.h"
#include "ortak/clock.h"

namespace bz::cekirdek {

// x264 at 3840×2160 needs 20 ms or more a frame, which with the grab and the conversion leaves
// no room in a 33 ms pass; up to 1920×1080 the sequential pass fits with room to spare.
inline constexpr std::uint64_t OVERLAP_ABOVE_PIXELS = 1920 * 1080;

struct CapturePlatform {
  std::unique_ptr<Displays> displays;
  std::unique_ptr<CursorReader> cursor;
  std::unique_ptr<masaustu::InputDesktop> desktop;
  EncoderFactory create_encoder;
  const Clock* clock = nullptr;  // every wait and time stamp; must outlive the loop
  // Frames of more pixels than this are encoded on a second thread while the next is grabbed and
  // converted (the clock is then used from both).
  std::uint64_t overlap_above = OVERLAP_ABOVE_PIXELS;
};

// Why the capture ended when more than 150 set-ups in a row broke before their first picture (a
// display whose pictures never come, or never at the size it reports).
inline constexpr std::string_view TEXT_NO_PICTURE =
    "Ekran paylaşılamadı: ekranın görüntüsü alınamadı.";

// Returns when the thread ends: the stop flag is set, the queue is closed or stays full through
// all retries, more than 150 set-ups in a row fail, or break before their first picture, the
// encoder cannot be made, or a conversion band fails. The sending end of the queue is released on return.
void capture_encode_thread(CaptureHandles handles, CapturePlatform platform);

// The thread body the session starts per connection: the loop above on the display system
// `open_backend` gives (a failure to open it is the capture's failure), this machine's input
// desktop and H.264 encoder, timed by program_clock().
void capture_thread_entry(CaptureHandles handles, CaptureBackendOpener open_backend);

}  // namespace bz::cekirdek
