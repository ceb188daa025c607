#pragma once
// The session's signalling once the technician's first offer has been taken up: one detached task
// keeps long-polling "/oturum/bekle" as "bagli", hands newer offers to the session through the
// pending-offer slot, keeps "kalan_sn" current and turns the server's end of the session into an
// end text in the end-reason slot.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ev/mod/peer_slots.h"
#include "ev/mod/support_session.h"
#include "ortak/json.h"
#include "ortak/one_permit_signal.h"
#include "ortak/result.h"

namespace bz::mod {

inline constexpr std::chrono::seconds SIGNALLING_RETRY{5};

// Posts a JSON body to a path of the support server (session_api_call in the program).
using ServerCall = std::function<asio::awaitable<Result<Json>>(std::string, Json)>;

// Set once when the session that the signalling serves has ended; the task then stops at once,
// abandoning a long-poll in flight.
class SessionEnded final {
 public:
  void set() {
    if (!done_.exchange(true)) signal_.signal();
  }
  bool is_set() const { return done_.load(); }
  // Returns once set() has been called; for one waiter at a time.
  asio::awaitable<void> wait();

 private:
  std::atomic<bool> done_{false};
  OnePermitSignal signal_;
};

struct SignallingArgs {
  std::string session_key;
  std::int64_t son = 0;
  std::shared_ptr<PendingOfferSlot> offers;
  std::shared_ptr<SupportSession> session;
  std::shared_ptr<EndReasonSlot> end_reason;
  std::shared_ptr<SessionEnded> ended;
  ServerCall call;
};

// Runs until a reply's "durum" is anything but "bagli", or until the session has ended.
asio::awaitable<void> signalling_long_poll(SignallingArgs args);

// The end text for a "durum" other than "bagli".
std::string signalling_end_text(const std::string& durum);

// "no" of a signalling message: a positive integer that fits 64 signed bits, else 0.
std::int64_t message_number(const Json& element);

}  // namespace bz::mod
