#include "ortak/runtime.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "ortak/clock.h"
#include "run_to_end.h"

namespace bz {
namespace {

using namespace std::chrono_literals;
using testing::run_to_end;
using namespace asio::experimental::awaitable_operators;

TEST(RunBlocking, ReturnsTheResultOnTheCallersExecutor) {
  Runtime rt(2, 2);
  const auto task = [&rt]() -> asio::awaitable<int> {
    const auto caller = std::this_thread::get_id();
    const auto worker =
        co_await run_blocking(rt.blocking_pool(), [] { return std::this_thread::get_id(); });
    EXPECT_NE(worker, caller);
    co_return co_await run_blocking(rt.blocking_pool(), [] { return 42; });
  };
  EXPECT_EQ(run_to_end(rt.executor(), task()), 42);
}

TEST(RunBlocking, AbandonedCallerGoesOnWhileWorkFinishesAlone) {
  Runtime rt(2, 2);
  std::latch release(1);
  std::atomic<bool> work_done{false};
  auto blocked = std::make_shared<int>(7);  // owned by the work, must outlive the caller
  const auto task = [&]() -> asio::awaitable<int> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
    auto work = [&, blocked] {
      release.wait();
      work_done = true;
      return *blocked;
    };
    auto winner = co_await (run_blocking(rt.blocking_pool(), std::move(work)) ||
                            timer.async_wait(asio::use_awaitable));
    co_return static_cast<int>(winner.index());
  };
  // The timer wins although the blocking work has not ended.
  EXPECT_EQ(run_to_end(rt.executor(), task()), 1);
  EXPECT_FALSE(work_done);
  release.count_down();
  // The work still runs to its end, its result is dropped without touching the caller, and
  // nothing it owned is kept afterwards.
  for (int i = 0; i < 1000 && blocked.use_count() > 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(work_done);
  EXPECT_EQ(blocked.use_count(), 1);
}

TEST(ScaledClock, RunsLongRulesFast) {
  Runtime rt(1, 1);
  const ScaledClock fast(1000);
  const auto start_real = std::chrono::steady_clock::now();
  const auto start = fast.now();
  run_to_end(rt.executor(), [&]() -> asio::awaitable<int> {
    co_await async_sleep(60s, fast);
    co_return 0;
  }());
  EXPECT_GE(fast.now() - start, 60s);
  EXPECT_LT(std::chrono::steady_clock::now() - start_real, 10s);
  EXPECT_EQ(fast.real_span(60s), 60ms);
}

}  // namespace
}  // namespace bz
