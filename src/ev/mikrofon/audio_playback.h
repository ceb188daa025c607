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
  std::size_t frames = 0;           // the device buffer (100 ms) has room for this many now
  std::chrono::microseconds queued{0};  // what is written now is heard this much later
};

// One open playback stream of 48 kHz interleaved float stereo; stopped when destroyed.
class PlaybackStream {
 public:
  virtual ~PlaybackStream() = default;
  virtual Result<PlaybackRoom> room() = 0;
  // Writes whole frames; at most room().frames of them.
  virtual Result<void> write(std::span<const float> samples) = 0;
};

// Opens the default output; "ses aygıtı yok" when there is none.
using PlaybackOpener = std::function<Result<std::unique_ptr<PlaybackStream>>()>;

// A playback stream on PulseAudio's default sink.
PlaybackOpener pulse_default_sink();

}  // namespace bz::mikrofon
