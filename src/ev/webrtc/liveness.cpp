#include "ev/webrtc/liveness.h"

#include <algorithm>

namespace bz::webrtc {

void LivenessWatch::stack_state(mod::PeerState state, Instant now) {
  const bool connected = state == mod::PeerState::CONNECTED;
  if (connected && !connected_) connected_at_ = now;
  connected_ = connected;
  if (!connected) {
    reported_silent_ = false;
    reported_quiet_ = false;
  }
}

std::optional<mod::PeerState> LivenessWatch::check(Instant now, Instant last_receive) {
  if (!connected_) return std::nullopt;
  const bool silent = now - std::max(last_receive, connected_at_) > LIVENESS_LIMIT;
  if (silent == reported_silent_) return std::nullopt;
  reported_silent_ = silent;
  return silent ? mod::PeerState::DISCONNECTED : mod::PeerState::CONNECTED;
}

bool LivenessWatch::went_quiet(Instant now, Instant last_receive) {
  if (!connected_) return false;
  const bool quiet = now - std::max(last_receive, connected_at_) > QUIET_LIMIT;
  const bool news = quiet && !reported_quiet_;
  reported_quiet_ = quiet;
  return news;
}

}  // namespace bz::webrtc
