#pragma once
// Takes this program's own played sound out of the captured system sound: places each captured
// packet on the sound time line, reads the echo reference for the stretch it covers and runs
// the echo canceller on it, one 10 ms block at a time.
//
// Cheap while nothing is played: once the reference has been silent for longer than any echo
// of it can last, blocks pass untouched and the canceller is not called (nor made before the
// first played sound). Lives on the system sound thread, for the whole connection, so what the
// canceller learnt survives a re-opened capture.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ev/ses/echo_canceller.h"
#include "ev/ses/echo_delay.h"
#include "ev/ses/echo_reference.h"
#include "ev/ses/sound_timeline.h"

namespace bz::ses {

class EchoRemover final {
 public:
  // The reference is first read this much ahead of the captured block: measured against each
  // other, the echo came from 23 ms before to 2 ms after its estimated place, so this puts it
  // 7 to 32 ms behind its reference, inside the canceller's 48 ms filter. Once the signals show
  // the echo's real offset (EchoDelayEstimator), the lead is set to put it ECHO_BEHIND_FRAMES
  // behind.
  static constexpr std::int64_t LEAD_FRAMES = TIMELINE_RATE * 30 / 1000;
  static constexpr std::int64_t ECHO_BEHIND_FRAMES = TIMELINE_RATE * 10 / 1000;
  // Smaller corrections are left to the canceller's filter: each move makes it learn anew.
  static constexpr std::int64_t LEAD_STEP_FRAMES = TIMELINE_RATE * 2 / 1000;
  // An echo ends within the lead and the filter after its reference: after this much silence in
  // the reference the canceller rests.
  static constexpr std::size_t QUIET_BLOCKS_BEFORE_REST = 25;  // 250 ms

  // `make` is called once, when the reference first carries sound.
  EchoRemover(std::shared_ptr<const EchoReference> reference, EchoCancellerFactory make);

  // A capture was (re)opened: its first packet is placed afresh.
  void restart() { cursor_.reset(); }

  // A captured packet added `frames` 48 kHz frames to the framer; its first frame was heard at
  // `played_at` (nothing when the capture cannot tell: the count goes on).
  void captured(std::optional<std::chrono::steady_clock::time_point> played_at,
                std::size_t frames);

  // Cleans `frame` (interleaved stereo, whole 10 ms blocks), the oldest of the `queued` frames
  // the framer held before it was taken.
  void remove(std::span<float> frame, std::size_t queued);

  // Whether the canceller ran on the last block (tests, measurements).
  bool cancelling() const { return cancelling_; }
  // How far ahead of the captured block the reference is read now.
  std::int64_t lead() const { return lead_; }

 private:
  std::shared_ptr<const EchoReference> reference_;
  EchoCancellerFactory make_;
  std::unique_ptr<EchoCanceller> canceller_;
  TimelineCursor cursor_{TimelineCursor::Estimates::LATE};
  EchoDelayEstimator delay_;
  std::int64_t lead_ = LEAD_FRAMES;
  std::optional<std::int64_t> end_;  // position just after the framer's newest frame
  std::vector<float> reference_block_ = std::vector<float>(CANCEL_BLOCK_FRAMES);
  std::vector<float> start_block_ = std::vector<float>(CANCEL_BLOCK_FRAMES);  // at the start lead
  std::size_t quiet_blocks_ = QUIET_BLOCKS_BEFORE_REST;
  bool cancelling_ = false;
};

}  // namespace bz::ses
