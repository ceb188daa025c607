#pragma once
// One time line of 48 kHz sample positions shared by what is played and what the output's
// monitor returns, so the two can be lined up sample by sample.
//
// Both sides estimate a position from the steady clock. The streams themselves advance by
// exactly the frames they carry, so each side counts on from its last position and corrects the
// count only by estimates that must be nearer the truth. A playback estimate (now plus the
// stream's latency) can only come early: a stream that has just started or restarted after an
// underrun still waits to fill its buffer, so the latest estimate wins. A capture estimate (the
// moment a read returns) can only come late: a late wake-up adds to it, so the earliest wins.
// A correction the other way is taken only past a real gap (a suspended sink, a new stream).
// Both streams run on the same sink's clock, so counting keeps them in step however the steady
// clock drifts against it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bz::ses {

inline constexpr std::int64_t TIMELINE_RATE = 48000;

// The sample position of a steady-clock instant.
std::int64_t timeline_position(std::chrono::steady_clock::time_point t);
// The steady-clock instant of a position (exact for multiples of 6 frames, i.e. 125 µs).
std::chrono::steady_clock::time_point timeline_time(std::int64_t position);

class TimelineCursor final {
 public:
  // Estimates nearer the truth move the count only beyond this, so their jitter does not: each
  // move makes the canceller learn anew, and smaller offsets are found from the signals
  // themselves (EchoDelayEstimator).
  static constexpr std::int64_t TOLERANCE_FRAMES = TIMELINE_RATE * 15 / 1000;  // 15 ms
  // An estimate this far the other way means the stream really jumped.
  static constexpr std::int64_t GAP_FRAMES = TIMELINE_RATE / 5;  // 200 ms

  enum class Estimates {
    EARLY,  // never late, sometimes early (the playback side)
    LATE,   // never early, sometimes late (the capture side)
  };
  explicit TimelineCursor(Estimates estimates) : estimates_(estimates) {}

  // Places a block of `frames` frames whose first frame's estimated position is `estimate`
  // (nothing: no estimate, count on); gives the block's first position, or nothing while no
  // estimate was ever given.
  std::optional<std::int64_t> place(std::optional<std::int64_t> estimate, std::size_t frames);

  void reset() { next_.reset(); }

 private:
  Estimates estimates_;
  std::optional<std::int64_t> next_;
};

}  // namespace bz::ses
