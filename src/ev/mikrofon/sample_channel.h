#pragma once
// `mic_sample_channel`: a bounded channel of decoded sample blocks from the decoding task to the
// playback thread. The sender only ever tries to send; the receiver waits with a time limit.
// Dropping the last sending end is the thread's stop signal.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace bz::mikrofon {

inline constexpr std::size_t MIC_SAMPLE_CHANNEL_CAPACITY = 50;

using SampleBlock = std::vector<float>;  // interleaved 48 kHz stereo

namespace detail {
struct SampleChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SampleBlock> blocks;
  std::size_t capacity = 0;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

class SampleSender final {
 public:
  explicit SampleSender(std::shared_ptr<detail::SampleChannelState> state)
      : state_(std::move(state)) {}
  SampleSender(SampleSender&&) noexcept = default;
  SampleSender& operator=(SampleSender&&) = delete;
  ~SampleSender() { reset(); }

  // False when the block was dropped: the channel is full or the receiver is gone.
  bool try_send(SampleBlock block) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone || state_->blocks.size() >= state_->capacity) return false;
      state_->blocks.push_back(std::move(block));
    }
    state_->ready.notify_one();
    return true;
  }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->ready.notify_one();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::SampleChannelState> state_;
};

class SampleReceiver final {
 public:
  explicit SampleReceiver(std::shared_ptr<detail::SampleChannelState> state)
      : state_(std::move(state)) {}
  SampleReceiver(SampleReceiver&&) noexcept = default;
  SampleReceiver& operator=(SampleReceiver&&) = delete;
  ~SampleReceiver() {
    if (!state_) return;
    std::deque<SampleBlock> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    dropped.swap(state_->blocks);
  }

  enum class Status { BLOCK, TIMED_OUT, CLOSED };

  // Waits up to `limit` for a block. CLOSED once the sender is gone and every block was taken.
  Status receive_for(std::chrono::milliseconds limit, SampleBlock& out) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, limit,
                           [&] { return !state_->blocks.empty() || state_->sender_gone; });
    return take_locked(out);
  }

  // Without waiting.
  Status try_receive(SampleBlock& out) {
    std::lock_guard lock(state_->mutex);
    return take_locked(out);
  }

 private:
  Status take_locked(SampleBlock& out) {
    if (!state_->blocks.empty()) {
      out = std::move(state_->blocks.front());
      state_->blocks.pop_front();
      return Status::BLOCK;
    }
    return state_->sender_gone ? Status::CLOSED : Status::TIMED_OUT;
  }
  std::shared_ptr<detail::SampleChannelState> state_;
};

inline std::pair<SampleSender, SampleReceiver> make_sample_channel(
    std::size_t capacity = MIC_SAMPLE_CHANNEL_CAPACITY) {
  auto state = std::make_shared<detail::SampleChannelState>();
  state->capacity = capacity;
  return {SampleSender(state), SampleReceiver(state)};
}

}  // namespace bz::mikrofon
