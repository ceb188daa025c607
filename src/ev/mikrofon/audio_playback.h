#pragma once
// The output device as the microphone playback thread sees it. The PulseAudio backend is
// audio_playback_pulse.cpp; tests use in-memory devices.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "ortak/result.h"

namespace bz::mikrofon {

struct PlaybackRoom {
  std::chrono::microseconds queued{0};  // what is written now is heard this much later
};

// One open playback stream of 48 kHz interleaved float stereo; stopped when destroyed.
class PlaybackStream {
 public:
  virtual ~PlaybackStream() = default;
  virtual Result<PlaybackRoom> room() = 0;
  // Writes whole frames, waiting while the device's buffer has no room for them. The device's
  // own flow control decides: `queued` is an estimate and may stay high while the device,
  // restarting after running dry, waits for more.
  virtual Result<void> write(std::span<const float> samples) = 0;
};

// Opens the default output; "ses aygıtı yok" when there is none.
using PlaybackOpener = std::function<Result<std::unique_ptr<PlaybackStream>>()>;

// A playback stream on PulseAudio's default sink.
PlaybackOpener pulse_default_sink();

}  // namespace bz::mikrofon
