#pragma once
// The tests' one in-memory data channel. Its reader gets the events the test gave it, in order:
// a fixed script (then CLOSED at once, as a channel whose peer has gone) or events fed while the
// code under test runs (then it waits until close()). It records every text the code sends;
// `set_accept` decides which sends succeed (a refused text is in attempts() but not in sent()).
// wire() has every message that went out, text and binary, in the order they went;
// `set_buffered_amount` is what the channel reports as not yet sent.
// Header only; link the library that holds ev/mod/peer_connection.h (bz_mod_peer or above).

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ev/mod/peer_connection.h"
#include "ortak/json.h"
#include "ortak/one_permit_signal.h"

namespace bz::testing {

class FakeDataChannel final : public mod::DataChannel {
 public:
  using Accept = std::function<bool(const std::string& text)>;
  using Event = mod::ChannelEvent;

  // A channel that has nothing to deliver: its reader gets CLOSED at once.
  explicit FakeDataChannel(std::optional<std::string> label = "giris")
      : FakeDataChannel(std::move(label), {}, true, true) {}
  // `script` is played first, in order; then, with `ends_after_script`, the reader gets CLOSED,
  // otherwise it waits for fed events until close(). Without `takes_binary` every binary send
  // fails ("ikili ileti beklenmiyordu").
  FakeDataChannel(std::optional<std::string> label, std::vector<Event> script,
                  bool ends_after_script, bool takes_binary)
      : label_(std::move(label)),
        events_(std::make_move_iterator(script.begin()), std::make_move_iterator(script.end())),
        ends_after_script_(ends_after_script),
        takes_binary_(takes_binary) {
    pushed_ = static_cast<int>(events_.size());
  }

  // A channel fed while the code under test runs.
  static std::shared_ptr<FakeDataChannel> fed(std::optional<std::string> label,
                                              bool takes_binary = true) {
    return std::make_shared<FakeDataChannel>(std::move(label), std::vector<Event>{}, false,
                                             takes_binary);
  }
  // A channel that plays `script` and then ends; it takes no binary messages.
  static std::shared_ptr<FakeDataChannel> scripted(std::vector<Event> script,
                                                   std::optional<std::string> label = "giris") {
    return std::make_shared<FakeDataChannel>(std::move(label), std::move(script), true, false);
  }

  std::optional<std::string> label() const override { return label_; }

  // What limit_unread was given (0: never called); the fake itself holds its events regardless.
  void limit_unread(std::uint64_t bytes) override { unread_limit_ = bytes; }
  std::uint64_t unread_limit() const { return unread_limit_; }

  // Like the stack, refuses every message larger than this once it is set (0: no limit).
  void set_max_message_size(std::size_t size) { max_message_size_ = size; }
  std::size_t max_message_size() const override {
    return max_message_size_ ? max_message_size_.load() : mod::DEFAULT_MAX_MESSAGE_SIZE;
  }

  // One message as it went out.
  struct Sent {
    bool text = true;
    std::string data;
    bool operator==(const Sent&) const = default;
    friend void PrintTo(const Sent& sent, std::ostream* out) {
      *out << (sent.text ? "text " : "binary ") << sent.data.size() << " bytes \""
           << sent.data.substr(0, 30) << (sent.data.size() > 30 ? "…\"" : "\"");
    }
  };

  void set_buffered_amount(std::uint64_t amount) { buffered_ = amount; }
  std::uint64_t buffered_amount() const override { return buffered_; }

  asio::awaitable<Result<void>> send_text(std::string text) override {
    if (max_message_size_ && text.size() > max_message_size_) co_return fail("ileti çok büyük");
    Accept accept;
    {
      std::lock_guard lock(mutex_);
      accept = accept_;
    }
    const bool ok = !accept || accept(text);  // called unlocked: it may look at the channel
    {
      std::lock_guard lock(mutex_);
      attempts_.push_back(text);
      if (ok) {
        wire_.push_back(Sent{true, text});
        sent_.push_back(std::move(text));
      }
    }
    changed_.notify_all();
    if (!ok) co_return fail("kanal kapalı");
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) override {
    if (!takes_binary_) co_return fail("ikili ileti beklenmiyordu");
    if (max_message_size_ && data.size() > max_message_size_) co_return fail("ileti çok büyük");
    {
      std::lock_guard lock(mutex_);
      binary_.emplace_back(data.begin(), data.end());
      wire_.push_back(Sent{false, binary_.back()});
    }
    changed_.notify_all();
    co_return Result<void>{};
  }

  asio::awaitable<Event> next_event() override {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!events_.empty()) {
          Event event = std::move(events_.front());
          events_.pop_front();
          ++taken_;
          co_return event;
        }
        if (ends_after_script_ || closed_) co_return Event{};  // CLOSED
      }
      co_await arrived_.wait();
    }
  }

  // The reader gets CLOSED once the events before it are taken.
  void close() override {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    arrived_.signal();
  }

  // Feeding.
  void push(Event event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      ++pushed_;
    }
    arrived_.signal();
  }
  void push_text(std::string text) { push(Event{Event::Kind::TEXT, std::move(text)}); }
  void push_json(const Json& message) { push_text(dump_json(message)); }
  void push_binary(std::string bytes) { push(Event{Event::Kind::BINARY, std::move(bytes)}); }

  void set_accept(Accept accept) {
    std::lock_guard lock(mutex_);
    accept_ = std::move(accept);
  }
  void refuse_sends() {
    set_accept([](const std::string&) { return false; });
  }

  // What the code sent.
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<Json> sent_json() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& s : sent_) out.push_back(Json::parse(s));
    return out;
  }
  std::vector<std::string> attempts() {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  std::vector<std::string> binary_sent() {
    std::lock_guard lock(mutex_);
    return binary_;
  }
  std::vector<Sent> wire() {
    std::lock_guard lock(mutex_);
    return wire_;
  }
  // Waits (at most `limit`) until `count` texts have been sent; all sent so far.
  std::vector<std::string> wait_sent(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
    return sent_;
  }

  // Every event given so far has been taken by the reader (and, for all but the last, handled).
  bool drained() {
    std::lock_guard lock(mutex_);
    return events_.empty() && taken_ == pushed_;
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  const std::optional<std::string> label_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  const bool ends_after_script_;
  const bool takes_binary_;
  bool closed_ = false;
  int pushed_ = 0;
  int taken_ = 0;
  Accept accept_;
  std::atomic<std::size_t> max_message_size_{0};
  std::atomic<std::uint64_t> unread_limit_{0};
  std::atomic<std::uint64_t> buffered_{0};
  std::vector<std::string> sent_;
  std::vector<std::string> attempts_;
  std::vector<std::string> binary_;
  std::vector<Sent> wire_;
  OnePermitSignal arrived_;
};

inline mod::ChannelEvent text_message(std::string data) {
  return mod::ChannelEvent{mod::ChannelEvent::Kind::TEXT, std::move(data)};
}
inline mod::ChannelEvent binary_message(std::string data) {
  return mod::ChannelEvent{mod::ChannelEvent::Kind::BINARY, std::move(data)};
}

}  // namespace bz::testing
