// The program's peer phase: the WebRTC answerer on GStreamer, with the channel handlers that
// exist and the microphone playback.

#include "ev/mod/peer_phase.h"
#include "ev/host/host_wiring.h"
#include "ev/host/webrtc_peer_phase.h"

namespace bz::mod {

std::unique_ptr<PeerPhase> make_peer_phase() {
  return host::make_webrtc_peer_phase(host::program_channel_routes());
}

}  // namespace bz::mod
