#include "ortak/one_permit_signal.h"

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace bz {
namespace {

using namespace asio::experimental::awaitable_operators;

// How one wait ended, if it has.
struct Outcome {
  bool done = false;
  bool aborted = false;
};

class OnePermitSignalTest : public ::testing::Test {
 protected:
  // Starts a task that waits once; `slot` lets the test cancel it.
  std::shared_ptr<Outcome> spawn_wait(asio::cancellation_slot slot = {}) {
    auto outcome = std::make_shared<Outcome>();
    asio::co_spawn(io_, signal_.wait(),
                   asio::bind_cancellation_slot(slot, [outcome](std::exception_ptr e) {
                     outcome->done = true;
                     outcome->aborted = is_aborted(e);
                   }));
    return outcome;
  }

  // Runs everything that is ready; nothing here waits on time.
  void drain() {
    io_.restart();
    io_.poll();
  }

  static bool is_aborted(std::exception_ptr e) {
    if (!e) return false;
    try {
      std::rethrow_exception(e);
    } catch (const std::system_error& error) {
      return error.code() == asio::error::operation_aborted;
    }
  }

  // True when a stored permit lets a fresh wait return at once. A wait that does not return is
  // cancelled again, so the check itself takes nothing.
  bool permit_stored() {
    asio::cancellation_signal cancel;
    auto probe = spawn_wait(cancel.slot());
    drain();
    if (probe->done) return !probe->aborted;
    cancel.emit(asio::cancellation_type::terminal);
    drain();
    EXPECT_TRUE(probe->done && probe->aborted);
    return false;
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  OnePermitSignal signal_;
};

TEST_F(OnePermitSignalTest, SignalsWithoutWaiterStoreOneWakeUp) {
  for (int i = 0; i < 5; ++i) signal_.signal();
  auto first = spawn_wait();
  drain();
  EXPECT_TRUE(first->done);
  EXPECT_FALSE(first->aborted);

  auto second = spawn_wait();
  drain();
  EXPECT_FALSE(second->done) << "five signals stored more than one wake-up";
  signal_.signal();
  drain();
  EXPECT_TRUE(second->done);
  EXPECT_FALSE(permit_stored());
}

TEST_F(OnePermitSignalTest, SignalWhileWaitingWakesAndStoresNothing) {
  auto waiting = spawn_wait();
  drain();
  ASSERT_FALSE(waiting->done);
  signal_.signal();
  drain();
  EXPECT_TRUE(waiting->done);
  EXPECT_FALSE(waiting->aborted);
  EXPECT_FALSE(permit_stored());
}

TEST_F(OnePermitSignalTest, SecondSignalAfterWakingIsStored) {
  auto waiting = spawn_wait();
  drain();
  // Both before the woken task runs: the first is its permit, the second waits for the next.
  signal_.signal();
  signal_.signal();
  drain();
  EXPECT_TRUE(waiting->done);
  EXPECT_TRUE(permit_stored());
  EXPECT_FALSE(permit_stored());
}

TEST_F(OnePermitSignalTest, WaitersWakeOneBySignalOldestFirst) {
  auto first = spawn_wait();
  drain();
  auto second = spawn_wait();
  drain();
  signal_.signal();
  drain();
  EXPECT_TRUE(first->done);
  EXPECT_FALSE(second->done);
  signal_.signal();
  drain();
  EXPECT_TRUE(second->done);
}

TEST_F(OnePermitSignalTest, CancelledWaitTakesNoLaterPermit) {
  asio::cancellation_signal cancel;
  auto cancelled = spawn_wait(cancel.slot());
  drain();
  cancel.emit(asio::cancellation_type::terminal);
  drain();
  EXPECT_TRUE(cancelled->done);
  EXPECT_TRUE(cancelled->aborted);

  signal_.signal();
  EXPECT_TRUE(permit_stored()) << "the signal went to the cancelled wait";
}

TEST_F(OnePermitSignalTest, PermitReachingACancelledWaitIsPassedOn) {
  asio::cancellation_signal cancel;
  auto cancelled = spawn_wait(cancel.slot());
  auto next = spawn_wait();
  drain();
  // The permit goes to the first waiter, which is cancelled before it can run.
  signal_.signal();
  cancel.emit(asio::cancellation_type::terminal);
  drain();
  EXPECT_TRUE(cancelled->done);
  EXPECT_TRUE(cancelled->aborted);
  EXPECT_TRUE(next->done);
  EXPECT_FALSE(next->aborted);
  EXPECT_FALSE(permit_stored());
}

TEST_F(OnePermitSignalTest, LosingSideOfOrKeepsThePermit) {
  OnePermitSignal other;
  int winner = -1;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        auto result = co_await (signal_.wait() || other.wait());
        winner = static_cast<int>(result.index());
      },
      [](std::exception_ptr e) { ASSERT_FALSE(e); });
  drain();
  // The other side's wake-up runs first and cancels this side, whose permit is already on its way.
  other.signal();
  signal_.signal();
  drain();
  EXPECT_EQ(winner, 1);
  EXPECT_TRUE(permit_stored()) << "the permit was lost with the losing side";
}

TEST_F(OnePermitSignalTest, LosingSideOfOrWithoutPermitStoresNothing) {
  OnePermitSignal other;
  int winner = -1;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        auto result = co_await (signal_.wait() || other.wait());
        winner = static_cast<int>(result.index());
      },
      [](std::exception_ptr e) { ASSERT_FALSE(e); });
  drain();
  other.signal();
  drain();
  EXPECT_EQ(winner, 1);
  EXPECT_FALSE(permit_stored());
  signal_.signal();
  EXPECT_TRUE(permit_stored()) << "the cancelled side still took a signal";
}

TEST_F(OnePermitSignalTest, SignalsFromManyThreadsWakeEveryWaiterOnce) {
  constexpr int WAITERS = 8;
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (int i = 0; i < WAITERS; ++i) outcomes.push_back(spawn_wait());
  drain();
  std::vector<std::thread> signallers;
  for (int i = 0; i < WAITERS; ++i) signallers.emplace_back([this] { signal_.signal(); });
  for (auto& t : signallers) t.join();
  drain();
  for (const auto& outcome : outcomes) {
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->aborted);
  }
  EXPECT_FALSE(permit_stored());
}

TEST_F(OnePermitSignalTest, SignalsFromManyThreadsWithoutWaiterStoreOne) {
  std::vector<std::thread> signallers;
  for (int i = 0; i < 8; ++i)
    signallers.emplace_back([this] {
      for (int j = 0; j < 1000; ++j) signal_.signal();
    });
  for (auto& t : signallers) t.join();
  EXPECT_TRUE(permit_stored());
  EXPECT_FALSE(permit_stored());
}

}  // namespace
}  // namespace bz
