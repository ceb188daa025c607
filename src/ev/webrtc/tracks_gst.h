#pragma once
// The media tracks of one pipeline. Local tracks (our H.264 access units and Opus packets) enter
// through an appsrc chain linked into a webrtcbin sink pad once the offer is known; the
// technician's audio leaves webrtcbin through an appsink whose packets a mod::RemoteTrack queues
// for the microphone playback.

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ev/mod/peer_connection.h"
#include "ortak/bounded_queue.h"
#include "ortak/result.h"

namespace bz::webrtc {

class Link;

using Packet = std::vector<std::uint8_t>;

// Where a remote track's appsink puts its packets; a full queue drops them.
struct TrackSink {
  std::mutex mutex;
  QueueSender<Packet> sender;
  void push(Packet packet);
  void close();
};

// The sending side of a local track; bound to its appsrc when the offer has been applied.
struct TrackState {
  explicit TrackState(mod::LocalTrackSpec s) : spec(std::move(s)) {}
  ~TrackState() { release_source(); }
  TrackState(const TrackState&) = delete;
  TrackState& operator=(const TrackState&) = delete;

  const mod::LocalTrackSpec spec;
  std::mutex mutex;
  GstElement* appsrc = nullptr;  // owned
  std::optional<std::uint8_t> payload_type;
  std::shared_ptr<std::atomic<bool>> key_frame_request;

  // A new reference to the appsrc, or null before the offer is applied and after tear-down.
  GstElement* source();
  void release_source();
};

std::shared_ptr<mod::LocalTrack> make_local_track(std::shared_ptr<TrackState> state);

// Builds appsrc ! (h264parse !) payloader ! capsfilter into a new sink pad of the link's
// webrtcbin, with the offer's payload type `pt`, our SSRC and the offer's TWCC extension id in
// the caps, and binds the track to its appsrc. With `playout_delay_id` (video), every packet asks
// the receiver for no playout delay.
Result<void> add_sending_chain(Link& link, const std::shared_ptr<TrackState>& track, int pt,
                               std::optional<int> twcc_id,
                               std::optional<int> playout_delay_id = std::nullopt);

// webrtcbin's "pad-added" handler for the technician's media; `data` holds a WeakLink.
void on_pad_added(GstElement* webrtc, GstPad* pad, gpointer data);

}  // namespace bz::webrtc
