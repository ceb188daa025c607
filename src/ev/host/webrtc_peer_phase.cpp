#include "ev/host/webrtc_peer_phase.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "ev/host/host_wiring.h"
#include "ev/mod/peer_answerer.h"
#include "ev/mod/session_api.h"
#include "ev/webrtc/peer_connection_gst.h"
#include "ev/yazici/print_forwarder.h"
#include "ortak/runtime.h"

namespace bz::host {

std::unique_ptr<mod::PeerPhase> make_webrtc_peer_phase(mod::ChannelRoutes routes) {
  mod::AnswererDeps deps{
      .factory = std::make_shared<webrtc::GstPeerConnectionFactory>(runtime().executor()),
      .call = mod::session_api_call,
      .close_end = mod::close_session_end,
      .wait_for_offer = mod::wait_result_slot,
      .routes = std::move(routes),
      .workers = program_connected_workers(),
      .start_print_forwarder =
          [](std::shared_ptr<mod::SupportSession> session) {
            asio::co_spawn(runtime().executor(), yazici::print_job_forwarder(std::move(session)),
                           asio::detached);
          },
  };
  return std::make_unique<mod::AnswererPhase>(std::move(deps));
}

}  // namespace bz::host
