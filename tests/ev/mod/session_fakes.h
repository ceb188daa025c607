#pragma once
// Fakes for the host session's tests: a scripted peer phase and recording host services, plus
// waiting helpers. Tests wait on conditions with a time limit, never on fixed sleeps.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ev/mod/host_services.h"
#include "ev/mod/host_session.h"
#include "ev/mod/peer_phase.h"
#include "ev/mod/session_api.h"
#include "ev/mod/support_session.h"
#include "ortak/clock.h"

namespace bz::mod::testing {

using namespace std::chrono_literals;

// What the fake peer phase does with the session it is handed.
struct PeerScript {
  enum class End {
    setup_failure,  // the offer cannot be taken up: ends at once, no closing call
    lost,           // connects, then the connection drops for good
    until_stop,     // connects and runs until stop_requested
  };
  End end = End::setup_failure;
  Duration connect_after = 0ms;  // program clock
  // Written while connected, as the technician's "bitince_kilit" would.
  std::optional<std::uint8_t> lock_mode;
  // Lines put into "baglanti_gunlugu" while connected.
  std::vector<std::string> log;
  // Leaves a running blanking flag in the session, as an accepted "karart" would.
  bool blanking_on = false;
};

inline constexpr std::string_view TEXT_SETUP_FAILED = "Bağlantı teklifi okunamadı.";
inline constexpr std::string_view TEXT_LOST = "Bağlantı koptu.";

// What the fake peer phase saw; shared between the test and the session task.
struct PeerRecord {
  std::mutex mutex;
  std::vector<PeerPhaseStart> starts;
  std::vector<SupportStatus> status_at_start;
  std::shared_ptr<std::atomic<bool>> blanking_flag;

  std::size_t runs() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
};

class FakePeerPhase final : public PeerPhase {
 public:
  FakePeerPhase(PeerScript script, std::shared_ptr<PeerRecord> record)
      : script_(std::move(script)), record_(std::move(record)) {}

  asio::awaitable<std::string> run(std::shared_ptr<SupportSession> session,
                                   PeerPhaseStart start) override {
    {
      const SupportStatus status = clone_status(*session->status.lock());
      std::lock_guard lock(record_->mutex);
      record_->starts.push_back(start);
      record_->status_at_start.push_back(status);
    }
    if (script_.end == PeerScript::End::setup_failure) co_return std::string(TEXT_SETUP_FAILED);

    co_await async_sleep(script_.connect_after);
    {
      auto status = session->status.lock();
      status->asama = Stage::connected;
      for (const auto& line : script_.log) status->baglanti_gunlugu.push_back(line);
    }
    if (script_.lock_mode) session->lock_after_session.store(*script_.lock_mode);
    if (script_.blanking_on) {
      auto flag = std::make_shared<std::atomic<bool>>(true);
      *session->blanking_handle.lock() = flag;
      session->status.lock()->karartma = true;
      std::lock_guard lock(record_->mutex);
      record_->blanking_flag = flag;
    }

    if (script_.end == PeerScript::End::until_stop) {
      while (session->stop_requested.load() == 0) co_await async_sleep(10ms);
    }
    const bool unknown = session->unknown_person.load() != 0;
    auto close = close_session_end(start.session_key, unknown);
    co_await std::move(close);
    if (script_.end == PeerScript::End::lost) co_return std::string(TEXT_LOST);
    co_return std::string(unknown ? "Bağlantı kesildi ve bildirildi." : "Bağlantı kesildi.");
  }

 private:
  PeerScript script_;
  std::shared_ptr<PeerRecord> record_;
};

class FakeHostServices final : public HostServices {
 public:
  explicit FakeHostServices(std::shared_ptr<PeerRecord> record = nullptr)
      : record_(std::move(record)) {}

  std::atomic<bool> locked{false};      // what secure_desktop_active answers
  std::atomic<bool> lock_fails{false};  // lock_workstation reports `lock_failure`
  std::string lock_failure = "Bilgisayar kilitlenemedi.";  // set before the session runs
  std::atomic<bool> lock_throws{false};                    // lock_workstation's work itself fails
  std::atomic<int> secure_desktop_calls{0};
  std::atomic<int> lock_calls{0};
  std::atomic<int> secure_attention_calls{0};
  std::atomic<int> blanking_starts{0};
  // Whether the blanking window of the peer record was still up when the lock came.
  std::atomic<bool> blanking_up_at_lock{false};

  bool secure_desktop_active() override {
    ++secure_desktop_calls;
    return locked.load();
  }

  // While held, lock_workstation does not return: a lock that takes its full time.
  void hold_locks() {
    std::lock_guard lock(gate_mutex_);
    locks_held_ = true;
  }
  void release_locks() {
    {
      std::lock_guard lock(gate_mutex_);
      locks_held_ = false;
    }
    gate_.notify_all();
  }

  Result<void> lock_workstation() override {
    {
      std::unique_lock lock(gate_mutex_);
      gate_.wait(lock, [&] { return !locks_held_; });
    }
    if (record_) {
      std::lock_guard lock(record_->mutex);
      blanking_up_at_lock = record_->blanking_flag && record_->blanking_flag->load();
    }
    ++lock_calls;
    if (lock_throws) throw std::runtime_error("kilit çağrısı çöktü");
    if (lock_fails) return fail(lock_failure);
    return {};
  }

  bool request_secure_attention() override {
    ++secure_attention_calls;
    return false;
  }

  Result<void> start_blanking(std::shared_ptr<std::atomic<bool>>) override {
    ++blanking_starts;
    return {};
  }

 private:
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool locks_held_ = false;
  std::shared_ptr<PeerRecord> record_;
};

// Polls `condition` every few milliseconds until it holds or `limit` of real time has passed.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline SupportStatus status_of(SupportSession& session) {
  return clone_status(*session.status.lock());
}

inline bool reaches_stage(SupportSession& session, Stage stage,
                          std::chrono::milliseconds limit = 20s) {
  return eventually([&] { return session.status.lock()->asama == stage; }, limit);
}

}  // namespace bz::mod::testing
