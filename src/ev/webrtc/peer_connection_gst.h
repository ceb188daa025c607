#pragma once
// The WebRTC stack on GStreamer 1.22's webrtcbin with libnice: one pipeline per connection
// attempt, answer role only, bundle-policy max-bundle, our own encoded H.264 access units and
// Opus packets entering through appsrc, the technician's data channels from on-data-channel and
// the technician's audio from pad-added.
//
// GStreamer calls back on its own threads; those callbacks only copy what they are given and
// post it to the connection's strand, where PeerEvents is called in order. Tear-down (the
// pipeline to NULL) runs on the blocking pool and is abandoned after CLOSE_LIMIT, so a stuck
// pipeline never holds up the session. Its parts: link_gst (the pipeline and its watchdog),
// data_channel_gst, tracks_gst and gst_promise (webrtcbin's promise replies as awaitables).

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <memory>

#include "ev/mod/peer_connection.h"

namespace bz::webrtc {

inline constexpr std::chrono::seconds CLOSE_LIMIT{10};

class GstPeerConnectionFactory final : public mod::PeerConnectionFactory {
 public:
  // Events are delivered on strands of `executor`. Starts GStreamer and makes the process's DTLS
  // certificate on a thread of its own (prepare_gstreamer), so that the first offer finds them.
  explicit GstPeerConnectionFactory(asio::any_io_executor executor);

  Result<std::unique_ptr<mod::PeerConnection>> create(
      mod::PeerConnectionConfig config, std::shared_ptr<mod::PeerEvents> events) override;

 private:
  asio::any_io_executor executor_;
};

}  // namespace bz::webrtc
