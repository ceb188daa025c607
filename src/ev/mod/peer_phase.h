#pragma once
// The boundary between the session lifecycle and the peer connection: once the technician's
// first offer has been taken up (and approved where approval is asked), the lifecycle hands the
// rest of the session to a PeerPhase, which connects, runs the connected phase, reconnects after
// drops and returns the session's end text.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "ev/mod/support_session.h"
#include "ortak/json.h"

namespace bz::mod {

struct PeerPhaseStart {
  Json offer;                        // the technician's session description ("aciklama")
  std::string session_key;           // "anahtar" of every later session call
  std::int64_t last_message_no = 0;  // "son" for the signalling long-poll
  Json ice;                          // the "ice" list of the server reply or connection request
  bool device_request_mode = false;
};

class PeerPhase {
 public:
  virtual ~PeerPhase() = default;
  // Runs on the session task; returns the end text. It posts "/oturum/kapat" itself where its
  // ends require it, and sees the session's stop_requested.
  virtual asio::awaitable<std::string> run(std::shared_ptr<SupportSession> session,
                                           PeerPhaseStart start) = 0;
};

}  // namespace bz::mod
