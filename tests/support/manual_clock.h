#pragma once
// A test clock that moves only when told: it starts at one hour, advance() moves it, and
// sleep_for() records the sleep and moves it at once (virtual time, for code that sleeps on the
// calling thread; `on_sleep` sees each). real_span() is zero: nothing waits in real time.

#include <chrono>
#include <functional>
#include <vector>

#include "ortak/clock.h"

namespace bz::testing {

class ManualClock final : public Clock {
 public:
  Instant now() const override { return Instant(elapsed_); }
  Duration real_span(Duration) const override { return Duration::zero(); }
  void sleep_for(Duration d) const override {
    sleeps.push_back(d);
    elapsed_ += d;
    if (on_sleep) on_sleep(d);
  }

  void advance(Duration d) { elapsed_ += d; }
  Duration elapsed() const { return elapsed_; }
  int count_sleeps(Duration d) const {
    int n = 0;
    for (Duration s : sleeps) n += s == d ? 1 : 0;
    return n;
  }

  mutable std::vector<Duration> sleeps;
  std::function<void(Duration)> on_sleep;

 private:
  mutable Duration elapsed_{std::chrono::hours(1)};
};

}  // namespace bz::testing
