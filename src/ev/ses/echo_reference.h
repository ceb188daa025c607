#pragma once
// The echo canceller's reference: what this program played, as mono 48 kHz samples placed on
// the sound time line at the moment they are heard. The microphone playback writes it (as a
// PlayedSoundSink); the system sound capture reads the stretch its monitor block covers.
//
// Thread-safe: one writer and one reader at a time, each under a short lock. Only the last two
// seconds are kept; a position never written, or written long ago, reads as silence.

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "ev/ses/played_sound.h"
#include "ev/ses/sound_timeline.h"

namespace bz::ses {

class EchoReference final : public PlayedSoundSink {
 public:
  static constexpr std::size_t BLOCK_FRAMES = 480;  // 10 ms
  static constexpr std::size_t BLOCKS = 200;        // 2 s

  EchoReference();

  void played(std::span<const float> samples,
              std::chrono::steady_clock::time_point heard_at) override;

  // Fills `out` with the mono reference from position `first` on; true when any of it is louder
  // than silence.
  bool read(std::int64_t first, std::span<float> out) const;

 private:
  // Clears the slot of `block` if it still holds an older block's samples.
  void claim(std::int64_t block);

  mutable std::mutex mutex_;
  TimelineCursor cursor_{TimelineCursor::Estimates::EARLY};
  std::vector<float> samples_;              // BLOCKS × BLOCK_FRAMES
  std::array<std::int64_t, BLOCKS> owner_;  // the block each slot holds; -1 for none
};

// Below this a reference sample counts as silence (about -90 dBFS).
inline constexpr float REFERENCE_SILENCE = 3e-5f;

}  // namespace bz::ses
