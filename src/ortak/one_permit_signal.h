#pragma once
// An asynchronous wake-up signal that holds at most one permit, for tasks of the Asio run time.
//
// signal() hands its permit to the longest-waiting task, or stores it when no task waits; a
// stored permit is consumed by the next wait(), which then returns at once; further signals
// while a permit is stored change nothing. Thread-safe: signal() may be called from any thread
// and never blocks; any number of tasks may wait.
//
// A wait() that is cancelled (for instance the losing side of `||`) throws
// asio::error::operation_aborted and keeps no permit: when the permit reached it in the same
// turn as the cancellation, it passes the permit on as if it had never been given. As with any
// Asio cancellation, emit it on the waiting task's executor (both sides of `||` on one strand),
// otherwise a permit can still reach a side whose result is then dropped.

#include <asio/awaitable.hpp>

#include <list>
#include <memory>
#include <mutex>

namespace bz {

class OnePermitSignal final {
 public:
  OnePermitSignal() = default;
  // Precondition: no task waits any more.
  ~OnePermitSignal() = default;
  OnePermitSignal(const OnePermitSignal&) = delete;
  OnePermitSignal& operator=(const OnePermitSignal&) = delete;

  void signal();

  // Returns when a permit is taken. The signal must outlive the wait.
  asio::awaitable<void> wait();

  // One waiting task: the completion of its wait, resumed on the task's own executor.
  class Waiter;

 private:
  template <class Handler>
  void start_wait(Handler handler);
  void cancel(const std::shared_ptr<Waiter>& waiter);

  std::mutex mutex_;
  bool permit_ = false;
  std::list<std::shared_ptr<Waiter>> waiters_;  // oldest first
};

}  // namespace bz
