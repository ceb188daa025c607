#pragma once
// A test clock that moves only when told: it starts at one hour, advance() moves it, and
// sleep_for() records the sleep and moves it at once (virtual time, for code that sleeps on the
// calling thread; `on_sleep` sees each). real_span() is zero, so nothing waits in real time,
// unless `on_wait` is set: it sees each wait on a timer (async_sleep, a timed receive) and says how
// long it lasts in real time (it may also move the clock on). Set the hooks before the code under
// test runs. now() may be called from other threads while one thread sleeps or advances the clock.

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "ortak/clock.h"

namespace bz::testing {

class ManualClock final : public Clock {
 public:
  Instant now() const override { return Instant(elapsed_.load()); }
  Duration real_span(Duration d) const override {
    return on_wait ? on_wait(d) : Duration::zero();
  }
  void sleep_for(Duration d) const override {
    sleeps.push_back(d);
    elapsed_.store(elapsed_.load() + d);
    if (on_sleep) on_sleep(d);
  }

  void advance(Duration d) { elapsed_.store(elapsed_.load() + d); }
  Duration elapsed() const { return elapsed_.load(); }
  int count_sleeps(Duration d) const {
    int n = 0;
    for (Duration s : sleeps) n += s == d ? 1 : 0;
    return n;
  }

  mutable std::vector<Duration> sleeps;
  std::function<void(Duration)> on_sleep;
  std::function<Duration(Duration)> on_wait;

 private:
  mutable std::atomic<Duration> elapsed_{std::chrono::hours(1)};
};

}  // namespace bz::testing
