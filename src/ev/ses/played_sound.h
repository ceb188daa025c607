#pragma once
// What this program plays itself, told to whoever must take it out of the system sound again.
// The microphone playback calls it; the system sound capture's echo reference implements it.

#include <chrono>
#include <span>

namespace bz::ses {

class PlayedSoundSink {
 public:
  virtual ~PlayedSoundSink() = default;
  // `samples` are interleaved 48 kHz stereo floats written to the output just now; their first
  // frame will be heard at `heard_at`. Called from the playback thread; must not block for long.
  virtual void played(std::span<const float> samples,
                      std::chrono::steady_clock::time_point heard_at) = 0;
};

}  // namespace bz::ses
