#pragma once
// Whether anything plays on this computer's output. While nothing does, the system sound thread
// keeps no capture open and sends no packets: a monitor of a silent output only yields zeros,
// and reading, encoding and sending them cost the host about as much as the screen's still
// picture. While only the technician's own microphone plays, the capture stays open so that the
// echo canceller goes on learning that voice (another program starting later is heard at once,
// not buried under a voice the canceller has still to learn), but nothing is encoded or sent:
// all it would carry is what is left of the technician's voice. The PulseAudio backend is
// playback_activity_pulse.cpp; tests use their own.

#include <chrono>
#include <functional>
#include <memory>

#include "ev/ses/pulse_server.h"
#include "ortak/result.h"

namespace bz::ses {

class PlaybackActivity {
 public:
  virtual ~PlaybackActivity() = default;
  // Whether a playback stream is running now. A watcher that lost its server answers true, so
  // the capture goes on as if it had no watcher.
  virtual bool playing() = 0;
  // Whether one other than this program's microphone is running now; true as well once lost.
  virtual bool others_playing() = 0;
  // Waits until something plays or `limit` has passed; returns playing().
  virtual bool wait_playing(std::chrono::milliseconds limit) = 0;
};

using PlaybackActivityOpener = std::function<Result<std::unique_ptr<PlaybackActivity>>()>;

// Watches the server's playback streams (sink inputs) through its change events: one that is not
// corked counts as playing. This process's microphone stream is known by its name and the process
// id libpulse gives every client (PipeWire's PulseAudio server passes both on as well). The
// watcher's thread sleeps between events.
PlaybackActivityOpener pulse_playback_activity();

}  // namespace bz::ses
