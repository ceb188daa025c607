#pragma once
// The technician's data channels: webrtcbin's on-data-channel signal becomes a mod::DataChannel
// whose events (text, binary, closed) its signals queue for the session's reader.

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ev/mod/peer_connection.h"
#include "ortak/bounded_queue.h"

namespace bz::webrtc {

class Link;

// Channels the technician may hold open at once on one connection, whatever their labels. Each
// costs two GStreamer threads (its sending source and its stream in the SCTP decoder) and its own
// elements, so further ones are closed as they open and the session never hears of them.
inline constexpr int MAX_OPEN_CHANNELS = 16;

// Where a data channel's signals put its events for the session's reader. Closed once: the
// reader then sees CLOSED. With a limit of unread bytes (0: none), a message that would take them
// past it closes the sink and, through the link's strand, the channel itself; the reader then
// gets CLOSED at once.
struct ChannelSink {
  explicit ChannelSink(GstWebRTCDataChannel* data_channel) : channel(data_channel) {}

  std::mutex mutex;
  QueueSender<mod::ChannelEvent> sender;
  std::weak_ptr<Link> link;
  // Not owned (the channel's signals hold this sink): used by push() alone, which runs from
  // those signals, while the channel lives.
  GstWebRTCDataChannel* const channel;
  bool closed = false;
  std::atomic<std::uint64_t> unread{0};  // bytes pushed and not yet taken by the reader
  std::atomic<std::uint64_t> limit{0};
  std::atomic<bool> overflowed{false};

  void push(mod::ChannelEvent event);
  void close();
};

// One data channel from its opening to its end, whether or not the session holds it: on its end
// the link counts it as closed (when it was counted open) and lets go of its elements.
struct ChannelLife {
  ChannelLife(const std::shared_ptr<Link>& link, GstWebRTCDataChannel* channel);
  ~ChannelLife();
  ChannelLife(const ChannelLife&) = delete;
  ChannelLife& operator=(const ChannelLife&) = delete;

  // Once only; from any thread.
  void end();

  std::weak_ptr<Link> link;
  GstElement* sending = nullptr;    // owned: the bin that feeds the SCTP encoder
  GstElement* receiving = nullptr;  // owned: the bin the SCTP decoder feeds
  bool counted = false;             // among the link's open channels
  std::atomic<bool> ended{false};
};

// webrtcbin's "on-data-channel" handler; `data` holds a WeakLink.
void on_data_channel(GstElement* webrtc, GstWebRTCDataChannel* channel, gpointer data);

}  // namespace bz::webrtc
