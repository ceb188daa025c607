#pragma once
// Every timer and sleep of the program goes through a Clock, so tests run minute-long rules in
// milliseconds with a faster clock instead of waiting.

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace bz {

using Duration = std::chrono::steady_clock::duration;
using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // The real time that passes while this clock advances by d.
  virtual Duration real_span(Duration d) const = 0;

  // Blocks the calling thread for d of this clock's time. A test clock for a single plain thread
  // may instead advance its own time at once (virtual time).
  virtual void sleep_for(Duration d) const;
};

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  Duration real_span(Duration d) const override { return d; }
};

// Runs `speed` times faster than real time: at speed 1000 a 60 s rule takes 60 ms.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(double speed);
  Instant now() const override;
  Duration real_span(Duration d) const override;

 private:
  double speed_;
  Instant origin_;
};

// The clock that the program's timers use. Tests replace it before they start any work; the
// replaced clock is kept alive for the life of the process, since threads may still read it.
const Clock& program_clock();
void set_program_clock(std::shared_ptr<const Clock> clock);

// Waits d of the clock's time without blocking a thread; cancellable like any Asio operation.
asio::awaitable<void> async_sleep(Duration d, const Clock& clock = program_clock());

}  // namespace bz
