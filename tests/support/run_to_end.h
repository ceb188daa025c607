#pragma once
// Runs a task of the run time to its end from a test's thread and hands back its result, so
// tests can call asynchronous code directly. A task that does not end within the limit fails
// the test with an exception instead of hanging it; the task may then still finish later, so its
// result goes into shared state and never into the test's frame.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>

namespace bz::testing {

template <class T>
T run_to_end(asio::any_io_executor executor, asio::awaitable<T> task,
             std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  asio::co_spawn(executor, std::move(task), [done](std::exception_ptr e, T value) {
    if (e) {
      done->set_exception(e);
    } else {
      done->set_value(std::move(value));
    }
  });
  if (result.wait_for(limit) != std::future_status::ready) {
    throw std::runtime_error("the task did not end in time");
  }
  return result.get();
}

}  // namespace bz::testing
