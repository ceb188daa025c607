// `input_channel`: the control channel's one sender and the input thread's receiver. Bounded, so
// a stalled injector costs dropped payloads, never memory without limit.

#include <condition_variable>
#include <deque>
#include <mutex>

#include "ev/giris/input_injector.h"

namespace bz::giris {
namespace detail {

struct InputChannelState {
  explicit InputChannelState(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> payloads;
  const std::size_t capacity;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

InputSender::InputSender(std::shared_ptr<detail::InputChannelState> state)
    : state_(std::move(state)) {}
InputSender::InputSender(InputSender&&) noexcept = default;

InputSender::~InputSender() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->changed.notify_all();
}

bool InputSender::try_send(std::string payload) {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->payloads.size() >= state_->capacity) return false;
    state_->payloads.push_back(std::move(payload));
  }
  state_->changed.notify_one();
  return true;
}

InputReceiver::InputReceiver(std::shared_ptr<detail::InputChannelState> state)
    : state_(std::move(state)) {}
InputReceiver::InputReceiver(InputReceiver&&) noexcept = default;

InputReceiver::~InputReceiver() {
  if (!state_) return;
  std::deque<std::string> dropped;  // freed outside the lock
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  dropped.swap(state_->payloads);
}

std::optional<std::string> InputReceiver::receive() {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return !state_->payloads.empty() || !state_->sender_alive; });
  if (state_->payloads.empty()) return std::nullopt;
  std::string payload = std::move(state_->payloads.front());
  state_->payloads.pop_front();
  return payload;
}

std::pair<InputSender, InputReceiver> make_input_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::InputChannelState>(capacity);
  return {InputSender(state), InputReceiver(state)};
}

}  // namespace bz::giris
