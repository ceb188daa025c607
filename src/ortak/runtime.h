#pragma once
// The asynchronous run time: one io_context run by a small thread group for tasks, and a separate,
// generously sized pool for blocking work (files, processes, HTTP requests) reached through
// run_blocking.

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace bz {

class Runtime {
 public:
  Runtime(unsigned io_threads, unsigned blocking_threads);
  ~Runtime();  // stops the tasks, waits for blocking work that is still running, joins
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return pool_; }

 private:
  asio::io_context io_;
  asio::thread_pool pool_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The process-wide run time, started on first use; it lives until the process ends.
Runtime& runtime();

namespace detail {

// The handler lives on the heap and the result travels in a shared box: GCC 12's optimiser
// reports std::optional payloads moved through Asio's completions as "maybe uninitialized".
template <class Handler>
struct BlockingState {
  std::mutex mutex;
  std::unique_ptr<Handler> handler;

  std::unique_ptr<Handler> take() {
    std::lock_guard lock(mutex);
    return std::move(handler);
  }
};

}  // namespace detail

// Runs fn on the blocking pool and resumes the caller with its result on the caller's executor.
// The caller may be abandoned (cancelled, e.g. the losing side of `||`, or its run time stopped)
// while fn runs: fn still runs to its end on the pool, and its result is then dropped. fn owns
// everything it uses, so it must not capture references into the caller's frame.
//
// Bind fn to a named local before the co_await: GCC 12 destroys a lambda temporary that is created
// inside a co_await expression twice, so a lambda written inside `co_await run_blocking(...)` has
// its by-value captures destroyed twice (scripts/lint-coroutines.sh checks for it).
template <class F>
auto run_blocking(asio::thread_pool& pool, F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Box = std::shared_ptr<V>;  // null only when the caller was abandoned
  auto initiate = [&pool](auto handler, F work) {
    using H = decltype(handler);
    using State = detail::BlockingState<H>;
    auto state = std::make_shared<State>();
    auto slot = asio::get_associated_cancellation_slot(handler);
    state->handler = std::make_unique<H>(std::move(handler));
    if (slot.is_connected()) {
      // Emitted on the caller's side: complete at once and leave the work to finish alone.
      slot.assign([state](asio::cancellation_type) {
        if (auto h = state->take()) {
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h = std::move(h)]() mutable {
            std::move (*h)(asio::error::operation_aborted, Box());
          });
        }
      });
    }
    asio::post(pool, [state, work = std::move(work)]() mutable {
      Box value;
      if constexpr (std::is_void_v<R>) {
        work();
        value = std::make_shared<V>();
      } else {
        value = std::make_shared<V>(work());
      }
      if (auto h = state->take()) {
        auto ex = asio::get_associated_executor(*h);
        asio::post(ex, [h = std::move(h), value = std::move(value)]() mutable {
          std::move (*h)(std::error_code{}, std::move(value));
        });
      }
    });
  };
  Box result = co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                             void(std::error_code, Box)>(
      std::move(initiate), asio::use_awaitable, std::move(fn));
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

template <class F>
auto run_blocking(F fn) {
  return run_blocking(runtime().blocking_pool(), std::move(fn));
}

}  // namespace bz
