#pragma once
// The host's peer phase on the GStreamer stack, with the program's server calls and the workers of
// its connected phases; `routes` serve the channels the technician opens.

#include <memory>

#include "ev/mod/peer_events.h"
#include "ev/mod/peer_phase.h"

namespace bz::host {

std::unique_ptr<mod::PeerPhase> make_webrtc_peer_phase(mod::ChannelRoutes routes);

}  // namespace bz::host
