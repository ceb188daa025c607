#include "ev/mikrofon/jitter_queue.h"

#include <algorithm>

namespace bz::mikrofon {

void JitterQueue::append(std::span<const float> block) {
  samples_.insert(samples_.end(), block.begin(), block.end());
}

void JitterQueue::trim() {
  if (samples_.size() > TRIM_ABOVE_FLOATS) {
    samples_.erase(samples_.begin(),
                   samples_.end() - static_cast<std::ptrdiff_t>(TRIM_KEEP_FLOATS));
  }
}

std::size_t JitterQueue::playable_frames() {
  if (!playing_ && samples_.size() < START_FLOATS) return 0;
  playing_ = !samples_.empty();
  return samples_.size() / 2;
}

void JitterQueue::take(std::span<float> out) {
  const std::size_t n = std::min(out.size() / 2 * 2, samples_.size() / 2 * 2);
  std::copy_n(samples_.begin(), n, out.begin());
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace bz::mikrofon
