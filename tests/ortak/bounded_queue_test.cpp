#include "ortak/bounded_queue.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include "ortak/runtime.h"
#include "run_to_end.h"

namespace bz {
namespace {

using namespace std::chrono_literals;
using testing::run_to_end;
using namespace asio::experimental::awaitable_operators;

TEST(BoundedQueue, PutNeverBlocksAndReportsFullAndClosed) {
  auto [sender, receiver] = make_bounded_queue<std::string>(4);
  for (int i = 0; i < 4; ++i) {
    std::string item = "f" + std::to_string(i);
    EXPECT_EQ(sender.try_put(std::move(item)), PutResult::ACCEPTED);
  }
  std::string fifth = "f4";
  EXPECT_EQ(sender.try_put(std::move(fifth)), PutResult::FULL);
  EXPECT_EQ(fifth, "f4");  // kept for the next attempt

  EXPECT_EQ(receiver.try_take(), "f0");
  EXPECT_EQ(sender.try_put(std::move(fifth)), PutResult::ACCEPTED);

  QueueReceiver<std::string> second = receiver;  // closed for senders only when both are gone
  receiver.reset();
  std::string more = "x";
  EXPECT_EQ(sender.try_put(std::move(more)), PutResult::FULL);
  second.reset();
  EXPECT_EQ(sender.try_put(std::move(more)), PutResult::CLOSED);
  EXPECT_EQ(more, "x");
}

TEST(BoundedQueue, TakeGivesTheBufferedItemsBeforeClosed) {
  Runtime rt(2, 1);
  auto [sender, receiver] = make_bounded_queue<int>(4);
  QueueSender<int> other = sender;
  EXPECT_EQ(sender.try_put(1), PutResult::ACCEPTED);
  EXPECT_EQ(other.try_put(2), PutResult::ACCEPTED);
  sender.reset();
  EXPECT_EQ(other.try_put(3), PutResult::ACCEPTED);
  other.reset();  // the last sender: closed once the three items are taken

  auto drain = [](QueueReceiver<int> r) -> asio::awaitable<std::vector<int>> {
    std::vector<int> got;
    while (auto item = co_await r.take()) got.push_back(*item);
    got.push_back(-1);  // closed
    co_return got;
  };
  EXPECT_EQ(run_to_end(rt.executor(), drain(receiver)), (std::vector<int>{1, 2, 3, -1}));
}

TEST(BoundedQueue, AWaitingTakeIsWokenByAPutFromAPlainThreadAndByTheLastSenderLeaving) {
  Runtime rt(2, 1);
  auto [sender, receiver] = make_bounded_queue<int>(4);
  std::promise<std::vector<int>> done;
  auto result = done.get_future();
  asio::co_spawn(
      rt.executor(),
      [](QueueReceiver<int> r) -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto item = co_await r.take()) got.push_back(*item);
        co_return got;
      }(receiver),
      [&done](std::exception_ptr e, std::vector<int> v) {
        if (e)
          done.set_exception(e);
        else
          done.set_value(std::move(v));
      });
  receiver.reset();
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < 100; ++i) {
      // The consumer keeps up most of the time; a full queue is retried like the capture thread.
      while (s.try_put(int{i}) == PutResult::FULL) std::this_thread::sleep_for(1ms);
    }
  });
  producer.join();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const std::vector<int> got = result.get();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
}

TEST(BoundedQueue, ACancelledTakeLosesNoItem) {
  Runtime rt(2, 1);
  auto [sender, receiver] = make_bounded_queue<int>(4);
  auto race = [](QueueReceiver<int>& r) -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
    auto winner = co_await (r.take() || timer.async_wait(asio::use_awaitable));
    co_return winner.index() == 0;
  };
  EXPECT_FALSE(run_to_end(rt.executor(), race(receiver)));  // the timer won; the take was withdrawn
  EXPECT_EQ(sender.try_put(5), PutResult::ACCEPTED);
  EXPECT_EQ(receiver.size(), 1u);  // buffered, not handed to the abandoned take
  EXPECT_EQ(receiver.try_take(), 5);
}

TEST(BoundedQueue, TryTakeReportsClosed) {
  auto [sender, receiver] = make_bounded_queue<int>(1);
  bool closed = true;
  EXPECT_FALSE(receiver.try_take(&closed));
  EXPECT_FALSE(closed);
  EXPECT_EQ(sender.try_put(9), PutResult::ACCEPTED);
  sender.reset();
  EXPECT_EQ(receiver.try_take(&closed), 9);
  EXPECT_FALSE(closed);  // it held an item
  EXPECT_FALSE(receiver.try_take(&closed));
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace bz
