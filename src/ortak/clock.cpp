#include "ortak/clock.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace bz {
namespace {

std::atomic<const Clock*> current{nullptr};

const Clock& default_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace

void Clock::sleep_for(Duration d) const { std::this_thread::sleep_for(real_span(d)); }

ScaledClock::ScaledClock(double speed) : speed_(speed), origin_(std::chrono::steady_clock::now()) {}

Instant ScaledClock::now() const {
  const auto real = std::chrono::steady_clock::now() - origin_;
  return origin_ + std::chrono::duration_cast<Duration>(real * speed_);
}

Duration ScaledClock::real_span(Duration d) const {
  return std::chrono::duration_cast<Duration>(d / speed_);
}

const Clock& program_clock() {
  const Clock* clock = current.load(std::memory_order_acquire);
  return clock ? *clock : default_clock();
}

void set_program_clock(std::shared_ptr<const Clock> clock) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<const Clock>> kept;
  std::lock_guard lock(mutex);
  current.store(clock.get(), std::memory_order_release);
  kept.push_back(std::move(clock));
}

asio::awaitable<void> async_sleep(Duration d, const Clock& clock) {
  asio::steady_timer timer(co_await asio::this_coro::executor, clock.real_span(d));
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace bz
