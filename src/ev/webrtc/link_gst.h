#pragma once
// One connection attempt's pipeline as the adapter's parts share it: the webrtcbin element, the
// strand on which the session hears of it, the open channels and remote tracks to end at
// tear-down, and the link watchdog. webrtcbin 1.22 never reports "disconnected" and leaves the
// connection "connected" when the browser closes it, so the link watches the peer's traffic
// (LivenessWatch) and the end of its data channels itself.
//
// Threads: GStreamer's callbacks reach the link from its own threads; they only copy and post to
// the strand. `liveness` is used on the strand only; teardown() blocks and runs on the blocking
// pool.

#include <gst/gst.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ev/mod/peer_connection.h"
#include "ev/webrtc/liveness.h"

namespace bz::webrtc {

struct ChannelSink;
class SctpFlight;
struct TrackSink;
struct TrackState;

using Strand = asio::strand<asio::any_io_executor>;

void log_line(const std::string& text);

class Link final : public std::enable_shared_from_this<Link> {
 public:
  Link(Strand strand, std::shared_ptr<mod::PeerEvents> events);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  const Strand strand;
  const std::shared_ptr<mod::PeerEvents> events;
  GstElement* pipeline = nullptr;  // owned
  GstElement* webrtc = nullptr;    // owned
  std::vector<gulong> webrtc_handlers;
  std::vector<std::shared_ptr<TrackState>> tracks;
  std::atomic<std::int64_t> last_receive{0};
  std::atomic<bool> torn_down{false};
  // The largest message the channels may send, as the SCTP transport negotiated it (the smaller
  // of the two ends' a=max-message-size); read once the answer is set.
  std::atomic<std::uint64_t> max_message_size{mod::DEFAULT_MAX_MESSAGE_SIZE};
  LivenessWatch liveness;  // on the strand only

  // Reports a state to the session's handler, in order with the others.
  void post_state(mod::PeerState state, bool from_stack);

  // Counts one more open channel; false (nothing counted) when MAX_OPEN_CHANNELS are open.
  bool admit_channel();
  // The reader's end of an admitted channel, closed at tear-down.
  void channel_opened(const std::shared_ptr<ChannelSink>& sink);
  // An admitted channel has ended. The end of every channel is the sign that the peer has gone
  // (see the file comment).
  void channel_closed();
  // Stops and removes a closed channel's bins from webrtcbin on the blocking pool, so that its
  // streaming thread ends; takes the references (either may be null).
  void release_channel_elements(GstElement* sending, GstElement* receiving);
  void track_opened(const std::shared_ptr<TrackSink>& sink);
  // The count of what the peer has acknowledged on the SCTP association, watched from the first
  // call on (webrtcbin makes the association with the first channel); null without one.
  std::shared_ptr<SctpFlight> sctp_flight();
  // Logs `text` and closes the connection; once only.
  void fault(const std::string& text);

  // Blocking: stops the pipeline and lets go of everything GStreamer holds of ours. Once only.
  void teardown();

 private:
  std::mutex mutex_;
  int open_channels_ = 0;
  std::vector<std::weak_ptr<ChannelSink>> channel_sinks_;
  std::vector<std::weak_ptr<TrackSink>> track_sinks_;
  std::shared_ptr<SctpFlight> sctp_flight_;
  std::atomic<bool> faulted_{false};

  // teardown()'s work: stops the pipeline and lets go of it.
  void release_pipeline();
};

using WeakLink = std::weak_ptr<Link>;

// Connects the link's webrtcbin signals (gathering and connection state, data channels, remote
// pads) and the bus's error handler, and starts the liveness watch on the strand.
void start_watching(const std::shared_ptr<Link>& link);

// Adds the liveness probe to the ICE sources, which exist once the descriptions are set.
void watch_received_traffic(const std::shared_ptr<Link>& link);

}  // namespace bz::webrtc
