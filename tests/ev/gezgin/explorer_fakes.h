#pragma once
// Stand-ins for the explorer front's tests: a "gezgin" channel fed message by message, a clock
// whose time moves only by the front's own pauses, and tools that record what they were asked.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ev/gezgin/explorer_tools.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/support_session.h"
#include "ortak/clock.h"
#include "ortak/one_permit_signal.h"

namespace bz::gezgin::testing {

class FedChannel final : public mod::DataChannel {
 public:
  std::optional<std::string> label() const override { return "gezgin"; }

  asio::awaitable<Result<void>> send_text(std::string text) override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(std::move(text));
    }
    changed_.notify_all();
    co_return Result<void>{};
  }
  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t>) override {
    co_return fail("ikili ileti beklenmiyordu");
  }
  asio::awaitable<mod::ChannelEvent> next_event() override {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!incoming_.empty()) {
          mod::ChannelEvent event = std::move(incoming_.front());
          incoming_.pop_front();
          co_return event;
        }
        if (closed_) co_return mod::ChannelEvent{};
      }
      co_await arrived_.wait();
    }
  }
  void close() override {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    arrived_.signal();
  }

  void push(std::string text, mod::ChannelEvent::Kind kind = mod::ChannelEvent::Kind::TEXT) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(mod::ChannelEvent{kind, std::move(text)});
    }
    arrived_.signal();
  }

  // Waits (at most 10 s) until `count` texts have been sent; all sent so far.
  std::vector<std::string> wait_sent(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_.size() >= count; });
    return sent_;
  }
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<mod::ChannelEvent> incoming_;
  std::vector<std::string> sent_;
  bool closed_ = false;
  OnePermitSignal arrived_;
};

// Time moves only when someone pauses on this clock: each pause adds its length at once and
// takes 1/100 of it in real time, so a 120 s wait is exact and lasts 1.2 s.
class StepClock final : public Clock {
 public:
  Instant now() const override { return Instant(Duration(ticks_.load())); }
  Duration real_span(Duration d) const override {
    ticks_.fetch_add(d.count());
    return d / 100;
  }

 private:
  mutable std::atomic<Duration::rep> ticks_{0};
};

// What the fake tools were asked.
struct ToolLog {
  std::mutex mutex;
  std::vector<std::uint32_t> killed;
  std::vector<std::string> sent_names;
  std::vector<std::string> sent_contents;
  std::vector<Json> commands;
  std::vector<std::string> clipboard;  // what the clipboard holds
  bool clipboard_fails = false;
  bool identity_refused = false;
  std::atomic<bool> processes_throw{false};
  // A command waits for this before it answers (to order its reply after later ones).
  std::mutex command_gate;
  Json command_result = Json{{"cikti", "tamam\n"}, {"kod", 0}, {"t", "x"}, {"id", "y"}};
};

ExplorerTools fake_tools(std::shared_ptr<ToolLog> log, UserPlace user);

}  // namespace bz::gezgin::testing
