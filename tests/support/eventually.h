#pragma once
// Waits in real time, polling every 2 ms, until a condition holds or a limit passes.

#include <chrono>
#include <thread>

namespace bz::testing {

template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace bz::testing
