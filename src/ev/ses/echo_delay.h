#pragma once
// Finds how far behind its played sound the echo really comes in the capture, from the two
// signals themselves. The time line's positions are estimates that can be off by tens of
// milliseconds while a stream settles (PulseAudio's latency figures lag behind), and the
// canceller's filter only covers 48 ms; the cross-correlation of the captured block stretch with
// the reference around it gives the offset to the sample block.
//
// Works on a 4 kHz copy (averages of 12 samples), over the last half second, every quarter of
// a second while the reference carries sound: about 3 million multiply-adds each time, in single
// precision with independent sums the compiler can vectorise, into buffers kept from one
// estimate to the next (the reference stretch alone is 170 kB: allocated afresh, each estimate
// also paid for mapping, zeroing and unmapping it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ev/ses/echo_reference.h"

namespace bz::ses {

class EchoDelayEstimator final {
 public:
  static constexpr std::size_t DECIMATION = 12;                // 48 kHz → 4 kHz
  static constexpr std::size_t WINDOW = 2000;                  // 0.5 s at 4 kHz
  static constexpr std::size_t EVERY = WINDOW / 2;             // a new estimate each 0.25 s
  static constexpr std::int64_t SEARCH = TIMELINE_RATE / 5;    // ±200 ms
  // Below this normalised correlation the capture holds too much else (the host's own sound)
  // for the offset to be trusted.
  static constexpr double MIN_CORRELATION = 0.5;

  // One captured block (interleaved stereo, a whole number of DECIMATION frames) at `position`.
  void add_capture(std::int64_t position, std::span<const float> stereo);

  // The echo's offset behind the reference (capture position p holds what was played at p minus
  // the offset), in frames, when the last half second shows it clearly.
  std::optional<std::int64_t> estimate(const EchoReference& reference);

  // Whether a full window of capture has gathered, and a quarter second since the last estimate.
  bool ready() const { return filled_ >= WINDOW && since_estimate_ >= EVERY; }

 private:
  std::vector<float> capture_ = std::vector<float>(WINDOW, 0.0f);  // ring of 4 kHz values
  std::size_t head_ = 0;     // index of the oldest value
  std::size_t filled_ = 0;   // values since the window last started
  std::size_t since_estimate_ = 0;
  std::int64_t end_ = 0;     // position just after the newest captured value
  // Working buffers of estimate().
  std::vector<float> reference_full_;   // the searched reference stretch at 48 kHz
  std::vector<float> reference_;        // the same at 4 kHz
  std::vector<float> window_;           // the capture ring in time order
  std::vector<double> energies_;        // reference energy under the window, per lag
};

}  // namespace bz::ses
