#pragma once
// Wakes every task that waits for one kind of news at once (an answer, a stop), where a
// OnePermitSignal would wake only one of them.
//
// A waiting task joins first, then looks at what it waits for, then waits on its own signal:
// news given between the look and the wait has left a permit there, so nothing is missed. A
// task that woke looks again; a wake says only that something may have changed. The list holds
// its members weakly: dropping the signal leaves the list. Thread-safe; wake_all never blocks
// on a waiting task.

#include <memory>
#include <mutex>
#include <vector>

#include "ortak/one_permit_signal.h"

namespace bz {

class WakeList final {
 public:
  // A signal of the caller's own that every later wake_all() signals.
  std::shared_ptr<OnePermitSignal> join();
  void wake_all();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<OnePermitSignal>> members_;
};

}  // namespace bz
