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
// The technician's page measures every 2 s and shows its red dot when a measurement saw no packet
// from the host; the host takes the link as lost the same way, once nothing has come from the
// peer for this long, and lets go of what the technician holds (the connection itself waits for
// LIVENESS_LIMIT and the grace after it).
inline constexpr std::chrono::seconds QUIET_LIMIT{2};

class LivenessWatch final {
 public:
  // The stack's own connection state changed; `now` starts the silence count when it connects.
  void stack_state(mod::PeerState state, Instant now);
  // Checked periodically with the time of the last packet from the peer; the state to report
  // when it changes.
  std::optional<mod::PeerState> check(Instant now, Instant last_receive);
  // Checked with check(): true once when nothing has come from the connected peer for
  // QUIET_LIMIT; traffic that comes again arms it anew.
  bool went_quiet(Instant now, Instant last_receive);

 private:
  bool connected_ = false;
  bool reported_silent_ = false;
  bool reported_quiet_ = false;
  Instant connected_at_{};
};

}  // namespace bz::webrtc
