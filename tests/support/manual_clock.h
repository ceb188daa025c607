#pragma once
// A test clock that moves only when told: it starts at one hour, advance() moves it, and
// sleep_for() records the sleep and moves it at once (virtual time, for code that sleeps on the
// calling thread; `on_sleep` sees each). real_span() is zero, so nothing waits in real time,
// unless `on_wait` is set: it sees each wait on a timer (async_sleep, a timed receive) and says how
// long it lasts in real time (it may also move the clock on). Set the hooks before the code under
// test runs. now() and advance() may be called from several threads at once (waits on several
// threads that each move the clock on lose none of it).

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "ortak/clock.h"

namespace bz::testing {

class ManualClock final : public Clock {
 public:
  Instant now() const override { return Instant(elapsed()); }
  Duration real_span(Duration d) const override {
    return on_wait ? on_wait(d) : Duration::zero();
  }
  void sleep_for(Duration d) const override {
    sleeps.push_back(d);
    ticks_.fetch_add(d.count());
    if (on_sleep) on_sleep(d);
  }

  void advance(Duration d) { ticks_.fetch_add(d.count()); }
  Duration elapsed() const { return Duration(ticks_.load()); }
  int count_sleeps(Duration d) const {
    int n = 0;
    for (Duration s : sleeps) n += s == d ? 1 : 0;
    return n;
  }

  mutable std::vector<Duration> sleeps;
  std::function<void(Duration)> on_sleep;
  std::function<Duration(Duration)> on_wait;

 private:
  mutable std::atomic<Duration::rep> ticks_{Duration(std::chrono::hours(1)).count()};
};

}  // namespace bz::testing
