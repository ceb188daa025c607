#include "ev/webrtc/link_gst.h"

#include <gst/webrtc/webrtc.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "ev/webrtc/data_channel_gst.h"
#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/sctp_flight_gst.h"
#include "ev/webrtc/tracks_gst.h"
#include "ortak/clock.h"
#include "ortak/memory.h"
#include "ortak/runtime.h"

namespace bz::webrtc {
namespace {

using mod::PeerState;

std::int64_t now_ticks() { return program_clock().now().time_since_epoch().count(); }

void on_gathering_state(GstElement* webrtc, GParamSpec*, gpointer data) {
  auto link = held<WeakLink>(data).lock();
  if (!link) return;
  GstWebRTCICEGatheringState state{};
  g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
  const auto value = static_cast<mod::GatheringState>(static_cast<int>(state) + 1);
  asio::post(link->strand, [events = link->events, value] { events->on_gathering_state(value); });
}

void on_connection_state(GstElement* webrtc, GParamSpec*, gpointer data) {
  auto link = held<WeakLink>(data).lock();
  if (!link) return;
  GstWebRTCPeerConnectionState state{};
  g_object_get(webrtc, "connection-state", &state, nullptr);
  // GStreamer numbers them from 0 ("new"); the standard's numbering starts at 1.
  link->post_state(static_cast<PeerState>(static_cast<int>(state) + 1), true);
}

// Everything the peer sends passes the ICE source; its time feeds the liveness watch.
GstPadProbeReturn on_received(GstPad*, GstPadProbeInfo*, gpointer data) {
  if (auto link = held<WeakLink>(data).lock()) link->last_receive.store(now_ticks());
  return GST_PAD_PROBE_OK;
}

GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* raw = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    ErrorPtr error(raw);
    const std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                             error_text(error.get(), "?");
    g_free(debug);
    // An SCTP association error or any other failure of the pipeline ends the connection.
    if (auto link = held<WeakLink>(data).lock()) link->fault(text);
  }
  // A sync handler that drops a message owns it. Every message holds its source, so a message
  // left alive here would keep its element, and with it the whole pipeline, from being freed.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

using ObjectRef = GstRef<GObject>;  // webrtcbin's transports and their ends are GstObjects

// The object `owner` holds as `property`, or null (also without an owner).
ObjectRef object_property(GObject* owner, const char* property) {
  GObject* value = nullptr;
  if (owner) g_object_get(owner, property, &value, nullptr);
  return ObjectRef(value);
}

// The ICE transports of webrtcbin's channels and media (one with bundling).
std::vector<ObjectRef> ice_transports(GstElement* webrtc) {
  std::vector<ObjectRef> found;
  const auto add_under = [&](GObject* dtls) {
    ObjectRef ice = object_property(dtls, "transport");
    const auto same = [&](const ObjectRef& known) { return known.get() == ice.get(); };
    if (ice && std::none_of(found.begin(), found.end(), same)) found.push_back(std::move(ice));
  };
  const ObjectRef sctp = object_property(G_OBJECT(webrtc), "sctp-transport");
  add_under(object_property(sctp.get(), "transport").get());
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
  if (transceivers) {
    for (guint i = 0; i < transceivers->len; ++i) {
      auto* transceiver = g_array_index(transceivers, GObject*, i);
      for (const char* end : {"sender", "receiver"}) {
        const ObjectRef part = object_property(transceiver, end);
        add_under(object_property(part.get(), "transport").get());
      }
    }
    g_array_unref(transceivers);
  }
  return found;
}

// webrtcbin's transport bins and webrtcbin itself follow the ICE transport's state through
// handlers that run on the ICE agent's thread and stay connected while webrtcbin is freed: a
// state change reported then reached a half-freed bin and took the process down (under load, as
// a peer went). Once the pipeline has stopped nothing needs those reports, so they are cut before
// it is freed.
void silence_ice_transports(GstElement* webrtc) {
  const guint notify = g_signal_lookup("notify", G_TYPE_OBJECT);
  for (const ObjectRef& ice : ice_transports(webrtc)) {
    // (GLib's disconnect_matched matches nothing by signal alone, so one handler at a time.)
    while (const gulong id = g_signal_handler_find(ice.get(), G_SIGNAL_MATCH_ID, notify, 0, nullptr,
                                                   nullptr, nullptr)) {
      g_signal_handler_disconnect(ice.get(), id);
    }
  }
}

asio::awaitable<void> watch_liveness(WeakLink weak) {
  for (;;) {
    co_await async_sleep(LIVENESS_CHECK_PERIOD);
    auto link = weak.lock();
    if (!link || link->torn_down.load()) co_return;
    const Instant last{Duration(link->last_receive.load())};
    const Instant now = program_clock().now();
    if (link->liveness.went_quiet(now, last)) link->events->on_link_quiet();
    if (auto change = link->liveness.check(now, last)) {
      link->events->on_connection_state(*change);
    }
  }
}

}  // namespace

void log_line(const std::string& text) { std::cerr << "webrtc: " << text << std::endl; }

Link::Link(Strand strand, std::shared_ptr<mod::PeerEvents> events)
    : strand(std::move(strand)), events(std::move(events)) {}

Link::~Link() { teardown(); }

void Link::post_state(PeerState state, bool from_stack) {
  auto self = shared_from_this();
  asio::post(strand, [self, state, from_stack] {
    const Instant now = program_clock().now();
    if (from_stack) self->liveness.stack_state(state, now);
    if (from_stack && state == PeerState::CONNECTED) self->last_receive.store(now_ticks());
    self->events->on_connection_state(state);
  });
}

bool Link::admit_channel() {
  std::lock_guard lock(mutex_);
  if (open_channels_ >= MAX_OPEN_CHANNELS) return false;
  ++open_channels_;
  return true;
}

void Link::channel_opened(const std::shared_ptr<ChannelSink>& sink) {
  std::lock_guard lock(mutex_);
  std::erase_if(channel_sinks_, [](const std::weak_ptr<ChannelSink>& w) { return w.expired(); });
  channel_sinks_.push_back(sink);
}

void Link::release_channel_elements(GstElement* sending, GstElement* receiving) {
  auto job = [self = shared_from_this(), sending, receiving] {
    for (GstElement* bin : {sending, receiving}) {
      if (bin == nullptr) continue;
      // At tear-down the pipeline stops and frees them with everything else.
      if (!self->torn_down.load()) {
        gst_element_set_locked_state(bin, TRUE);
        gst_element_set_state(bin, GST_STATE_NULL);
        if (GstObject* parent = gst_object_get_parent(GST_OBJECT(bin))) {
          gst_bin_remove(GST_BIN(parent), bin);
          gst_object_unref(parent);
        }
      }
      gst_object_unref(bin);
    }
  };
  asio::post(runtime().blocking_pool(), std::move(job));
}

void Link::channel_closed() {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = open_channels_ > 0 && --open_channels_ == 0;
  }
  if (last && !torn_down.load()) post_state(PeerState::CLOSED, false);
}

void Link::track_opened(const std::shared_ptr<TrackSink>& sink) {
  std::lock_guard lock(mutex_);
  track_sinks_.push_back(sink);
}

std::shared_ptr<SctpFlight> Link::sctp_flight() {
  {
    std::lock_guard lock(mutex_);
    if (sctp_flight_ || torn_down.load() || webrtc == nullptr) return sctp_flight_;
  }
  // The probes are put on outside the lock (finding the elements takes webrtcbin's own lock). A
  // second watch made by a race counts into an object nobody reads.
  auto flight = watch_sctp_flight(webrtc);
  std::lock_guard lock(mutex_);
  if (!sctp_flight_) sctp_flight_ = std::move(flight);
  return sctp_flight_;
}

void Link::fault(const std::string& text) {
  if (faulted_.exchange(true)) return;
  log_line(text);
  post_state(PeerState::CLOSED, false);
}

void Link::teardown() {
  if (torn_down.exchange(true) || pipeline == nullptr) return;
  // The pipeline's thousands of small objects are freed into the cache of the freeing thread;
  // a thread of its own hands them back when it ends, and the pages go back to the system, rather
  // than being kept for a next attempt that may never come.
  release_on_own_thread([this] { release_pipeline(); });
}

void Link::release_pipeline() {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (webrtc) silence_ice_transports(webrtc);
  if (webrtc == nullptr) webrtc_handlers.clear();
  for (const gulong id : webrtc_handlers) g_signal_handler_disconnect(webrtc, id);
  webrtc_handlers.clear();
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  std::vector<std::weak_ptr<ChannelSink>> channels;
  std::vector<std::weak_ptr<TrackSink>> remote;
  {
    std::lock_guard lock(mutex_);
    channels.swap(channel_sinks_);
    remote.swap(track_sinks_);
  }
  // Readers of channels and tracks that outlive the pipeline see their end.
  for (auto& weak : channels) {
    if (auto sink = weak.lock()) sink->close();
  }
  for (auto& weak : remote) {
    if (auto sink = weak.lock()) sink->close();
  }
  // The appsrc's key-frame probe holds its track state, which holds the appsrc: letting go of
  // the appsrc here breaks that cycle, so the element, its pad and the probe are freed with the
  // pipeline.
  for (const auto& track : tracks) track->release_source();
  if (webrtc) gst_object_unref(webrtc);
  gst_object_unref(pipeline);
  webrtc = nullptr;
  pipeline = nullptr;
}

void start_watching(const std::shared_ptr<Link>& link) {
  const auto connect = [&](const char* signal, GCallback callback) {
    link->webrtc_handlers.push_back(
        g_signal_connect_data(link->webrtc, signal, callback, hold(WeakLink(link)),
                              release_closure<WeakLink>, GConnectFlags{}));
  };
  connect("notify::ice-gathering-state", G_CALLBACK(on_gathering_state));
  connect("notify::connection-state", G_CALLBACK(on_connection_state));
  connect("on-data-channel", G_CALLBACK(on_data_channel));
  connect("pad-added", G_CALLBACK(on_pad_added));
  GstBus* bus = gst_element_get_bus(link->pipeline);
  // A sync handler rather than a bus watch: it needs no GLib main loop and holds no file
  // descriptors of its own.
  gst_bus_set_sync_handler(bus, on_bus_message, hold(WeakLink(link)), release<WeakLink>);
  gst_object_unref(bus);

  asio::co_spawn(link->strand, watch_liveness(link), asio::detached);
}

void watch_received_traffic(const std::shared_ptr<Link>& link) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(link->webrtc));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "nicesrc") {
      GstRef<GstPad> pad(gst_element_get_static_pad(element, "src"));
      if (pad) {
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          on_received, hold(WeakLink(link)), release<WeakLink>);
      }
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

}  // namespace bz::webrtc
