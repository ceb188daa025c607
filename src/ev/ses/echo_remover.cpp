#include "ev/ses/echo_remover.h"

#include <utility>

namespace bz::ses {

EchoRemover::EchoRemover(std::shared_ptr<const EchoReference> reference,
                         EchoCancellerFactory make)
    : reference_(std::move(reference)), make_(std::move(make)) {}

void EchoRemover::captured(std::optional<std::chrono::steady_clock::time_point> played_at,
                           std::size_t frames) {
  std::optional<std::int64_t> estimate;
  if (played_at) estimate = timeline_position(*played_at);
  const auto first = cursor_.place(estimate, frames);
  if (first) end_ = *first + static_cast<std::int64_t>(frames);
}

void EchoRemover::remove(std::span<float> frame, std::size_t queued) {
  cancelling_ = false;
  if (!reference_ || !end_) return;
  const std::int64_t first = *end_ - static_cast<std::int64_t>(queued);
  const std::size_t blocks = frame.size() / (2 * CANCEL_BLOCK_FRAMES);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::int64_t at = first + static_cast<std::int64_t>(b * CANCEL_BLOCK_FRAMES);
    const bool sound = reference_->read(at + lead_, reference_block_);
    quiet_blocks_ = sound ? 0 : quiet_blocks_ + 1;
    if (quiet_blocks_ > QUIET_BLOCKS_BEFORE_REST) {
      // A lead found on a misleading signal (a steady tone correlates at many offsets) can point
      // past all that was played: the reference then reads silent while the sound plays on where
      // the time line puts it, and resting would stop the estimates that could correct it.
      if (lead_ != LEAD_FRAMES && reference_->read(at + LEAD_FRAMES, start_block_)) {
        lead_ = LEAD_FRAMES;
        quiet_blocks_ = 0;
      }
      continue;
    }
    if (!canceller_) {
      if (!make_) return;
      canceller_ = make_();
      if (!canceller_) return;
    }
    const auto block = frame.subspan(b * 2 * CANCEL_BLOCK_FRAMES, 2 * CANCEL_BLOCK_FRAMES);
    delay_.add_capture(at, block);
    canceller_->process(block, reference_block_);
    cancelling_ = true;
    if (!delay_.ready()) continue;
    if (const auto offset = delay_.estimate(*reference_)) {
      const std::int64_t wanted = ECHO_BEHIND_FRAMES - *offset;
      if (wanted - lead_ > LEAD_STEP_FRAMES || lead_ - wanted > LEAD_STEP_FRAMES) lead_ = wanted;
    }
  }
}

}  // namespace bz::ses
