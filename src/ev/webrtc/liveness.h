#pragma once
// webrtcbin 1.22 never reports "disconnected" and reports "failed" only late, so the adapter
// watches the peer's traffic itself: a connected peer from which nothing (RTP, RTCP, DTLS, SCTP)
// has arrived for LIVENESS_LIMIT counts as "disconnected", and traffic that resumes makes it
// "connected" again. A browser sends RTCP about the video it receives at least every second.

#include <chrono>
#include <optional>

#include "ev/mod/peer_connection.h"
#include "ortak/clock.h"

namespace bz::webrtc {

inline constexpr std::chrono::seconds LIVENESS_LIMIT{5};
inline constexpr std::chrono::seconds LIVENESS_CHECK_PERIOD{1};

class LivenessWatch final {
 public:
  // The stack's own connection state changed; `now` starts the silence count when it connects.
  void stack_state(mod::PeerState state, Instant now);
  // Checked periodically with the time of the last packet from the peer; the state to report
  // when it changes.
  std::optional<mod::PeerState> check(Instant now, Instant last_receive);

 private:
  bool connected_ = false;
  bool reported_silent_ = false;
  Instant connected_at_{};
};

}  // namespace bz::webrtc
