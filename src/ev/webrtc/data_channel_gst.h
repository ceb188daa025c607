#pragma once
// The technician's data channels: webrtcbin's on-data-channel signal becomes a mod::DataChannel
// whose events (text, binary, closed) its signals queue for the session's reader.

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <mutex>

#include "ev/cekirdek/bounded_queue.h"
#include "ev/mod/peer_connection.h"

namespace bz::webrtc {

class Link;

// Where a data channel's signals put its events. Closed once: the reader then sees CLOSED, and
// the link hears that one of its channels has ended.
struct ChannelSink {
  std::mutex mutex;
  cekirdek::QueueSender<mod::ChannelEvent> sender;
  std::weak_ptr<Link> link;
  bool closed = false;

  void push(mod::ChannelEvent event);
  void close();
};

// webrtcbin's "on-data-channel" handler; `data` holds a WeakLink.
void on_data_channel(GstElement* webrtc, GstWebRTCDataChannel* channel, gpointer data);

}  // namespace bz::webrtc
