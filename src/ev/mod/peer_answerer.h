#pragma once
// The host's peer connection phase: answers the technician's offer, waits for the connection,
// takes newer offers while connecting, resumes a lost connection with the next offer, runs the
// connected phase and returns the session's end text. The WebRTC stack, the server calls and the
// connected phase's workers are handed in, so the same logic runs on fakes in the tests.

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ev/mod/connected_phase.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/peer_events.h"
#include "ev/mod/peer_phase.h"
#include "ev/mod/peer_slots.h"
#include "ev/mod/signalling.h"

namespace bz::mod {

inline constexpr std::chrono::seconds GATHERING_LIMIT{10};
inline constexpr std::chrono::seconds CONNECT_LIMIT{45};
inline constexpr std::chrono::milliseconds CONNECT_SLICE{150};
// Newer offers taken up in one run of failed attempts (the first offer is attempt 0).
inline constexpr std::uint32_t MAX_ATTEMPT_NUMBER = 8;
// A lost connection is resumed only while the attempt number is at most this.
inline constexpr std::uint32_t MAX_RESUMABLE_ATTEMPT_NUMBER = 7;

struct AnswererDeps {
  std::shared_ptr<PeerConnectionFactory> factory;
  ServerCall call;  // session_api_call
  // "/oturum/kapat" in its end form (close_session_end).
  std::function<asio::awaitable<void>(std::string session_key, bool tanimiyorum,
                                      bool never_connected)>
      close_end;
  // wait_result_slot
  std::function<asio::awaitable<std::optional<Json>>(std::shared_ptr<SupportSession>,
                                                     std::shared_ptr<PendingOfferSlot>,
                                                     std::shared_ptr<EndReasonSlot>)>
      wait_for_offer;
  ChannelRoutes routes;
  // The workers of each connected phase.
  ConnectedWorkers workers;
  // Agent mode: started once per session when it first connects; empty while there is none.
  std::function<void(std::shared_ptr<SupportSession>)> start_print_forwarder;
};

class AnswererPhase final : public PeerPhase {
 public:
  explicit AnswererPhase(AnswererDeps deps) : deps_(std::move(deps)) {}

  // Runs on a strand of its own; the session's signalling task is stopped when this returns.
  asio::awaitable<std::string> run(std::shared_ptr<SupportSession> session,
                                   PeerPhaseStart start) override;

 private:
  AnswererDeps deps_;
};

}  // namespace bz::mod
