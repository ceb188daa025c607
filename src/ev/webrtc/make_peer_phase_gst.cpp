// The program's peer phase: the WebRTC answerer on GStreamer, with the channel handlers that
// exist and the microphone playback.

#include "ev/mod/peer_phase.h"
#include "ev/webrtc/host_wiring.h"
#include "ev/webrtc/webrtc_peer_phase.h"

namespace bz::mod {

std::unique_ptr<PeerPhase> make_peer_phase() {
  return webrtc::make_webrtc_peer_phase(webrtc::program_channel_routes());
}

}  // namespace bz::mod
