#include "ev/host/host_program.h"

#include "ev/host/host_wiring.h"
#include "ev/host/webrtc_peer_phase.h"
#include "ev/mod/host_services.h"

namespace bz::host {

mod::HostSessionDeps program_host_session_deps() {
  mod::HostSessionDeps deps;
  deps.peer_phase = make_webrtc_peer_phase(program_channel_routes());
  deps.services = mod::system_host_services();
  return deps;
}

}  // namespace bz::host
