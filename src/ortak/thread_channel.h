#pragma once
// A channel of owned items from one sender to one plain thread. Sending never blocks: a full
// channel or a gone receiver drops the item, and the sender learns it from the result. The
// receiving thread waits for the next item. Dropping the sending end closes the channel for the
// receiver once it has taken what is buffered; dropping the receiving end makes every later send
// fail.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace bz {

// Capacity of a channel that never refuses an item while its receiver lives.
inline constexpr std::size_t UNBOUNDED_CHANNEL = std::numeric_limits<std::size_t>::max();

namespace detail {

template <class T>
struct ThreadChannelState {
  explicit ThreadChannelState(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;
  const std::size_t capacity;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class ThreadChannelSender final {
 public:
  explicit ThreadChannelSender(std::shared_ptr<detail::ThreadChannelState<T>> state)
      : state_(std::move(state)) {}
  ThreadChannelSender(ThreadChannelSender&&) noexcept = default;  // leaves `other` detached
  ThreadChannelSender& operator=(ThreadChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ThreadChannelSender() { reset(); }

  // Never blocks. False when the item was dropped: the channel is full, the receiver is gone, or
  // this end is detached.
  bool try_send(T item) { return send(std::move(item), false); }

  // As try_send, also into a full channel: for the rare item that must not be lost to a receiver
  // that has fallen behind (it still comes after what is buffered). False when the receiver is
  // gone or this end is detached.
  bool send_past_capacity(T item) { return send(std::move(item), true); }

  // Gives up this end now, as destroying it would.
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->changed.notify_one();
    state_.reset();
  }

 private:
  bool send(T item, bool past_capacity) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      if (!past_capacity && state_->items.size() >= state_->capacity) return false;
      state_->items.push_back(std::move(item));
    }
    state_->changed.notify_one();
    return true;
  }

  std::shared_ptr<detail::ThreadChannelState<T>> state_;
};

template <class T>
class ThreadChannelReceiver final {
 public:
  explicit ThreadChannelReceiver(std::shared_ptr<detail::ThreadChannelState<T>> state)
      : state_(std::move(state)) {}
  ThreadChannelReceiver(ThreadChannelReceiver&&) noexcept = default;  // leaves `other` detached
  ThreadChannelReceiver& operator=(ThreadChannelReceiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ThreadChannelReceiver() { reset(); }

  // Waits for the next item; nothing once the sender is gone and every item was taken.
  std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return !state_->items.empty() || !state_->sender_alive; });
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> item(std::move(state_->items.front()));
    state_->items.pop_front();
    return item;
  }

  enum class Status { ITEM, TIMED_OUT, CLOSED };

  // Waits up to `limit` for the next item. CLOSED once the sender is gone and every item was
  // taken.
  template <class Rep, class Period>
  Status receive_for(std::chrono::duration<Rep, Period> limit, T& out) {
    if (!state_) return Status::CLOSED;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit,
                             [this] { return !state_->items.empty() || !state_->sender_alive; });
    return take_locked(out);
  }

  // Without waiting.
  Status try_receive(T& out) {
    if (!state_) return Status::CLOSED;
    std::lock_guard lock(state_->mutex);
    return take_locked(out);
  }

  // Gives up this end now: the buffered items are dropped and later sends fail.
  void reset() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
    }
    state_.reset();
  }

 private:
  Status take_locked(T& out) {
    if (!state_->items.empty()) {
      out = std::move(state_->items.front());
      state_->items.pop_front();
      return Status::ITEM;
    }
    return state_->sender_alive ? Status::TIMED_OUT : Status::CLOSED;
  }

  std::shared_ptr<detail::ThreadChannelState<T>> state_;
};

template <class T>
std::pair<ThreadChannelSender<T>, ThreadChannelReceiver<T>> make_thread_channel(
    std::size_t capacity = UNBOUNDED_CHANNEL) {
  auto state = std::make_shared<detail::ThreadChannelState<T>>(capacity);
  return {ThreadChannelSender<T>(state), ThreadChannelReceiver<T>(state)};
}

}  // namespace bz
