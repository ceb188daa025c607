#pragma once
// An in-memory WebRTC stack for the peer phase's tests: it records what the session asks of it
// and lets the test play the stack's events (gathering done, connected, lost).

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ev/mod/peer_connection.h"
#include "ortak/runtime.h"

namespace bz::mod::testing {

using namespace std::chrono_literals;

// Polls pred every 2 ms of real time until it holds or the limit passes.
inline bool wait_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = 10'000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class FakeTrack final : public LocalTrack {
 public:
  explicit FakeTrack(LocalTrackSpec spec)
      : spec_(std::move(spec)),
        parameters(SenderParameters{spec_.codec.payload_type, spec_.ssrc}) {}
  TrackKind kind() const override { return spec_.kind; }
  Result<void> write_sample(std::span<const std::uint8_t> data,
                            std::chrono::nanoseconds d) override {
    if (hold.load()) {
      const int n = ++arrived;
      wait_until([&] { return let_through.load() >= n || !hold.load(); });
    }
    if (fail_writes.load()) return fail("yazılamadı");
    {
      std::lock_guard lock(mutex_);
      written_.emplace_back(data.begin(), data.end());
    }
    last_duration = d;
    ++samples;
    return {};
  }
  Result<SenderParameters> sender_parameters() const override { return parameters; }
  void set_key_frame_request(std::shared_ptr<std::atomic<bool>> flag) override {
    key_frame_flag = std::move(flag);
  }
  // The data of every sample written, in order.
  std::vector<std::vector<std::uint8_t>> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

  const LocalTrackSpec spec_;
  // What sender_parameters() reports; set before the phase reads it.
  Result<SenderParameters> parameters;
  std::atomic<int> samples{0};
  std::atomic<bool> fail_writes{false};
  // While `hold` is set, the n-th write waits (at most 10 s) until `let_through` reaches n, so a
  // test knows where the writer stands; `arrived` counts the writes that came to the gate.
  std::atomic<bool> hold{false};
  std::atomic<int> arrived{0};
  std::atomic<int> let_through{0};
  std::atomic<std::chrono::nanoseconds> last_duration{std::chrono::nanoseconds(0)};
  std::shared_ptr<std::atomic<bool>> key_frame_flag;

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> written_;
};

// What one fake connection saw.
struct FakeConnectionRecord {
  std::shared_ptr<PeerEvents> events;
  std::vector<IceServer> ice_servers;
  std::vector<std::shared_ptr<FakeTrack>> tracks;
  std::string remote_sdp;
  std::atomic<bool> answered{false};
  std::atomic<bool> closed{false};

  // Plays a state change as the stack would: posted, never on the caller's thread.
  void report(PeerState state) {
    auto e = events;
    asio::post(runtime().executor(), [e, state] { e->on_connection_state(state); });
  }
};

class FakeStack final : public PeerConnectionFactory {
 public:
  // Whether set_local_description reports gathering complete (otherwise it never completes).
  std::atomic<bool> gathers{true};
  std::atomic<bool> fail_remote{false};

  Result<std::unique_ptr<PeerConnection>> create(PeerConnectionConfig config,
                                                 std::shared_ptr<PeerEvents> events) override;

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }
  std::shared_ptr<FakeConnectionRecord> at(std::size_t i) {
    std::lock_guard lock(mutex_);
    return records_.at(i);
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<FakeConnectionRecord>> records_;
};

class FakeConnection final : public PeerConnection {
 public:
  FakeConnection(std::shared_ptr<FakeConnectionRecord> record, FakeStack& stack)
      : record_(std::move(record)), stack_(stack) {}
  Result<std::shared_ptr<LocalTrack>> add_track(const LocalTrackSpec& spec) override {
    auto track = std::make_shared<FakeTrack>(spec);
    record_->tracks.push_back(track);
    return std::shared_ptr<LocalTrack>(track);
  }
  asio::awaitable<Result<void>> set_remote_description(SessionDescription offer) override {
    record_->remote_sdp = offer.sdp;
    if (stack_.fail_remote.load()) co_return fail("uzak açıklama reddedildi");
    co_return Result<void>{};
  }
  asio::awaitable<Result<SessionDescription>> create_answer() override {
    co_return SessionDescription{"answer", "v=0 yanit"};
  }
  asio::awaitable<Result<void>> set_local_description(SessionDescription) override {
    if (stack_.gathers.load()) {
      auto e = record_->events;
      asio::post(runtime().executor(), [e] { e->on_gathering_state(GatheringState::COMPLETE); });
    }
    co_return Result<void>{};
  }
  asio::awaitable<std::optional<SessionDescription>> local_description() override {
    record_->answered = true;
    co_return SessionDescription{"answer", "v=0 yanit adaylarla"};
  }
  asio::awaitable<void> close() override {
    record_->closed = true;
    co_return;
  }

 private:
  std::shared_ptr<FakeConnectionRecord> record_;
  FakeStack& stack_;
};

inline Result<std::unique_ptr<PeerConnection>> FakeStack::create(
    PeerConnectionConfig config, std::shared_ptr<PeerEvents> events) {
  auto record = std::make_shared<FakeConnectionRecord>();
  record->events = std::move(events);
  record->ice_servers = std::move(config.ice_servers);
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  return std::unique_ptr<PeerConnection>(std::make_unique<FakeConnection>(record, *this));
}

}  // namespace bz::mod::testing
