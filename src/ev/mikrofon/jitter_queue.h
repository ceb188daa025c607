#pragma once
// The playback thread's jitter queue of interleaved 48 kHz stereo floats. Playback starts once
// 40 ms have gathered, then plays whatever is queued until the queue runs dry; more than 200 ms
// are cut back to the newest 100 ms, which bounds the delay.

#include <cstddef>
#include <deque>
#include <span>

namespace bz::mikrofon {

inline constexpr std::size_t START_FLOATS = 3840;        // 40 ms
inline constexpr std::size_t TRIM_ABOVE_FLOATS = 19200;  // 200 ms
inline constexpr std::size_t TRIM_KEEP_FLOATS = 9600;    // 100 ms

class JitterQueue final {
 public:
  void append(std::span<const float> block);

  // After what has arrived is appended: more than 200 ms are cut to the newest 100 ms.
  void trim();

  // Frames that may be played now: 0 while waiting for the start level. Updates the playing flag.
  std::size_t playable_frames();

  // Moves the first out.size() / 2 frames into `out` (at most what is queued).
  void take(std::span<float> out);

  std::size_t size() const { return samples_.size(); }
  bool playing() const { return playing_; }

 private:
  std::deque<float> samples_;
  bool playing_ = false;
};

}  // namespace bz::mikrofon
