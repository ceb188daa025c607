#include "ortak/one_permit_signal.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace bz {

class OnePermitSignal::Waiter {
 public:
  virtual ~Waiter() = default;
  // Resumes the task with ec; called once, from any thread, never under the signal's lock.
  virtual void complete(std::error_code ec) = 0;
};

namespace {

template <class Handler>
class WaiterFor final : public OnePermitSignal::Waiter {
 public:
  explicit WaiterFor(Handler handler)
      : work_(asio::make_work_guard(asio::get_associated_executor(handler))),
        handler_(std::move(handler)) {}

  void complete(std::error_code ec) override {
    auto executor = work_.get_executor();
    asio::post(executor, [work = std::move(work_), handler = std::move(handler_), ec]() mutable {
      // The handler's slot still names our cancel step; the task's next operation assigns its
      // own, so clear ours first, on the task's executor where cancellation is emitted.
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(ec);
    });
  }

 private:
  // Keeps the task's run time from running out of work while the task only waits here.
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
  Handler handler_;
};

}  // namespace

void OnePermitSignal::signal() {
  std::shared_ptr<Waiter> woken;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      permit_ = true;
      return;
    }
    woken = std::move(waiters_.front());
    waiters_.pop_front();
  }
  woken->complete({});
}

void OnePermitSignal::cancel(const std::shared_ptr<Waiter>& waiter) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    // Already woken: the permit is on its way, and wait() passes it on when it arrives.
    if (it == waiters_.end()) return;
    waiters_.erase(it);
  }
  waiter->complete(asio::error::operation_aborted);
}

template <class Handler>
void OnePermitSignal::start_wait(Handler handler) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  auto waiter = std::make_shared<WaiterFor<Handler>>(std::move(handler));
  {
    std::lock_guard lock(mutex_);
    if (permit_) {
      permit_ = false;
    } else {
      waiters_.push_back(waiter);
      if (slot.is_connected()) {
        slot.assign([this, weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type) {
          if (auto w = weak.lock()) cancel(w);
        });
      }
      return;
    }
  }
  waiter->complete({});
}

asio::awaitable<void> OnePermitSignal::wait() {
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::error_code)>(
      [this](auto handler) { start_wait(std::move(handler)); }, asio::use_awaitable);
  // The permit was handed over, but the task was cancelled before it resumed: its result will
  // be dropped, so the permit goes back.
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    signal();
    throw std::system_error(asio::error::operation_aborted);
  }
}

}  // namespace bz
