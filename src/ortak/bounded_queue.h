#pragma once
// A bounded multi-producer, multi-consumer queue between plain worker threads and Asio tasks.
// Producers only ever try to put (they never block); consumers await the next item. The queue
// closes for consumers once every sending end is gone and the buffered items have been taken, and
// for producers once every receiving end is gone.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace bz {

enum class PutResult { ACCEPTED, FULL, CLOSED };

namespace detail {

template <class T>
class QueueState final {
 public:
  explicit QueueState(std::size_t capacity) : capacity_(capacity) {}

  // One suspended take. Whoever removes it from `waiters_` (a put, the last sender leaving, or
  // a cancellation) completes it, so it completes exactly once.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(std::error_code error, std::optional<T> item) = 0;
  };

  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    void complete(std::error_code error, std::optional<T> item) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), error, item = std::move(item)]() mutable {
        std::move(h)(error, std::move(item));
      });
    }
    Handler handler;
  };

  PutResult try_put(T&& item) {
    std::shared_ptr<Waiter> waiter;
    {
      std::lock_guard lock(mutex_);
      if (receivers_ == 0) return PutResult::CLOSED;
      if (!waiters_.empty()) {
        waiter = std::move(waiters_.front());
        waiters_.pop_front();
      } else {
        if (items_.size() >= capacity_) return PutResult::FULL;
        items_.push_back(std::move(item));
        return PutResult::ACCEPTED;
      }
    }
    waiter->complete({}, std::move(item));
    return PutResult::ACCEPTED;
  }

  // The item, or nothing when the queue is empty (`closed` then tells whether it stays empty).
  std::optional<T> try_take(bool* closed) {
    std::lock_guard lock(mutex_);
    if (closed) *closed = items_.empty() && senders_ == 0;
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  // Takes an item at once, or parks `waiter` and returns false.
  bool take_or_wait(std::optional<T>& item, const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
      item.emplace(std::move(items_.front()));
      items_.pop_front();
      return true;
    }
    if (senders_ == 0) return true;  // closed: no item
    waiters_.push_back(waiter);
    return false;
  }

  // True when `waiter` was still parked; the caller then completes it.
  bool withdraw(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (*it == waiter) {
        waiters_.erase(it);
        return true;
      }
    }
    return false;
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void add_receiver() {
    std::lock_guard lock(mutex_);
    ++receivers_;
  }

  void drop_sender() {
    std::deque<std::shared_ptr<Waiter>> closed;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0) closed.swap(waiters_);  // parked takes only exist on an empty queue
    }
    for (auto& waiter : closed) waiter->complete({}, std::nullopt);
  }

  void drop_receiver() {
    std::deque<T> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    if (--receivers_ == 0) dropped.swap(items_);
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::mutex mutex_;
  const std::size_t capacity_;
  std::deque<T> items_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  std::size_t senders_ = 0;
  std::size_t receivers_ = 0;
};

}  // namespace detail

template <class T>
class QueueReceiver;

// A sending end; copies are further sending ends. Any thread.
template <class T>
class QueueSender final {
 public:
  QueueSender() = default;  // attached to no queue: every put reports CLOSED
  QueueSender(const QueueSender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  QueueSender(QueueSender&& other) noexcept = default;
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~QueueSender() { reset(); }

  // Never blocks. `item` is moved from only when the result is ACCEPTED.
  PutResult try_put(T&& item) {
    return state_ ? state_->try_put(std::move(item)) : PutResult::CLOSED;
  }

  // Gives up this end now, as destroying it would.
  void reset() {
    if (state_) std::exchange(state_, nullptr)->drop_sender();
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_bounded_queue(std::size_t);
  explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {
    state_->add_sender();
  }
  std::shared_ptr<detail::QueueState<T>> state_;
};

// A receiving end; copies are further receiving ends. Any thread.
template <class T>
class QueueReceiver final {
 public:
  QueueReceiver() = default;  // attached to no queue: always closed
  QueueReceiver(const QueueReceiver& other) : state_(other.state_) {
    if (state_) state_->add_receiver();
  }
  QueueReceiver(QueueReceiver&& other) noexcept = default;
  QueueReceiver& operator=(QueueReceiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~QueueReceiver() { reset(); }

  // The next item; nothing once the queue is closed (every sender gone, every item taken).
  // Cancellable: a cancelled take completes with asio::error::operation_aborted (thrown by
  // use_awaitable) and takes no item.
  asio::awaitable<std::optional<T>> take() {
    auto state = state_;
    if (!state) co_return std::nullopt;
    auto initiate = [state](auto handler) {
      using Handler = decltype(handler);
      using Waiter = typename detail::QueueState<T>::Waiter;
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto waiter = std::make_shared<typename detail::QueueState<T>::template WaiterFor<Handler>>(
          std::move(handler));
      std::optional<T> item;
      if (state->take_or_wait(item, waiter)) {
        waiter->complete({}, std::move(item));
        return;
      }
      if (slot.is_connected()) {
        slot.assign([state, weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type) {
          auto w = weak.lock();
          if (w && state->withdraw(w)) w->complete(asio::error::operation_aborted, std::nullopt);
        });
      }
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                            void(std::error_code, std::optional<T>)>(
        std::move(initiate), asio::use_awaitable);
  }

  // Without waiting: the next item, or nothing. `closed` (optional) is set when the queue is
  // empty and has no sender left.
  std::optional<T> try_take(bool* closed = nullptr) {
    if (!state_) {
      if (closed) *closed = true;
      return std::nullopt;
    }
    return state_->try_take(closed);
  }

  std::size_t size() const { return state_ ? state_->size() : 0; }

  // Gives up this end now; when it was the last, the buffered items are dropped and senders see
  // the queue closed.
  void reset() {
    if (state_) std::exchange(state_, nullptr)->drop_receiver();
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_bounded_queue(std::size_t);
  explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {
    state_->add_receiver();
  }
  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueState<T>>(capacity);
  return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace bz
