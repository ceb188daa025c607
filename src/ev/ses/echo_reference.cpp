#include "ev/ses/echo_reference.h"

#include <algorithm>
#include <cmath>

namespace bz::ses {

namespace {

std::int64_t block_of(std::int64_t position) {
  const auto n = static_cast<std::int64_t>(EchoReference::BLOCK_FRAMES);
  return position >= 0 ? position / n : (position - n + 1) / n;
}

std::size_t slot_of(std::int64_t block) {
  const auto n = static_cast<std::int64_t>(EchoReference::BLOCKS);
  return static_cast<std::size_t>(((block % n) + n) % n);
}

}  // namespace

EchoReference::EchoReference() : samples_(BLOCKS * BLOCK_FRAMES, 0.0f) { owner_.fill(-1); }

void EchoReference::played(std::span<const float> samples,
                           std::chrono::steady_clock::time_point heard_at) {
  const std::size_t frames = samples.size() / 2;
  std::lock_guard lock(mutex_);
  const auto first = cursor_.place(timeline_position(heard_at), frames);
  if (!first) return;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::int64_t p = *first + static_cast<std::int64_t>(i);
    const std::int64_t block = block_of(p);
    claim(block);
    samples_[slot_of(block) * BLOCK_FRAMES + static_cast<std::size_t>(p - block * BLOCK_FRAMES)] =
        0.5f * (samples[2 * i] + samples[2 * i + 1]);
  }
}

void EchoReference::claim(std::int64_t block) {
  const std::size_t slot = slot_of(block);
  if (owner_[slot] == block) return;
  owner_[slot] = block;
  std::fill_n(samples_.begin() + static_cast<std::ptrdiff_t>(slot * BLOCK_FRAMES), BLOCK_FRAMES,
              0.0f);
}

bool EchoReference::read(std::int64_t first, std::span<float> out) const {
  bool sound = false;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int64_t p = first + static_cast<std::int64_t>(i);
    const std::int64_t block = block_of(p);
    const std::size_t slot = slot_of(block);
    out[i] = owner_[slot] == block
                 ? samples_[slot * BLOCK_FRAMES + static_cast<std::size_t>(p - block * BLOCK_FRAMES)]
                 : 0.0f;
    sound = sound || std::fabs(out[i]) > REFERENCE_SILENCE;
  }
  return sound;
}

}  // namespace bz::ses
