#include "ortak/wake_list.h"

#include <algorithm>

namespace bz {

std::shared_ptr<OnePermitSignal> WakeList::join() {
  auto signal = std::make_shared<OnePermitSignal>();
  std::lock_guard lock(mutex_);
  std::erase_if(members_, [](const std::weak_ptr<OnePermitSignal>& m) { return m.expired(); });
  members_.push_back(signal);
  return signal;
}

void WakeList::wake_all() {
  std::vector<std::shared_ptr<OnePermitSignal>> woken;
  {
    std::lock_guard lock(mutex_);
    for (const auto& member : members_) {
      if (auto signal = member.lock()) woken.push_back(std::move(signal));
    }
  }
  // Signalled outside the lock: a woken task may join again at once.
  for (const auto& signal : woken) signal->signal();
}

}  // namespace bz
