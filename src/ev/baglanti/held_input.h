#pragma once
// The input threads of one peer connection, as the connection reaches them once it takes the
// technician's link as lost: each lets go of every key and button the technician holds on this
// computer, so that nothing stays pressed while the host waits to see whether the link comes
// back (a technician whose link comes back presses again). Each control channel adds its input
// thread's end while it serves; the list holds them weakly.
//
// Threads: any; let_go_of_held never blocks.

#include <algorithm>
#include <memory>
#include <vector>

#include "ortak/locked.h"

namespace bz::baglanti {

// One input thread's end (giris::InputPost).
class HeldInput {
 public:
  virtual ~HeldInput() = default;
  // Asks the thread to let go of what the technician holds; never blocks.
  virtual void let_go_of_held() = 0;
};

class HeldInputs final {
 public:
  void add(std::weak_ptr<HeldInput> input) {
    auto inputs = inputs_.lock();
    std::erase_if(*inputs, [](const std::weak_ptr<HeldInput>& w) { return w.expired(); });
    inputs->push_back(std::move(input));
  }

  void let_go_of_held() {
    std::vector<std::shared_ptr<HeldInput>> live;
    {
      auto inputs = inputs_.lock();
      for (const auto& weak : *inputs) {
        if (auto input = weak.lock()) live.push_back(std::move(input));
      }
    }
    // Outside the lock: an end may take its own.
    for (const auto& input : live) input->let_go_of_held();
  }

 private:
  Locked<std::vector<std::weak_ptr<HeldInput>>> inputs_;
};

}  // namespace bz::baglanti
