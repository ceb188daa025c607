#include "ev/webrtc/peer_connection_gst.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ev/cekirdek/bounded_queue.h"
#include "ev/mod/media_config.h"
#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/host_addresses.h"
#include "ev/webrtc/ice_urls.h"
#include "ev/webrtc/liveness.h"
#include "ev/webrtc/sdp_formats.h"
#include "ortak/clock.h"
#include "ortak/one_permit_signal.h"
#include "ortak/runtime.h"

namespace bz::webrtc {
namespace {

using namespace asio::experimental::awaitable_operators;
using mod::ChannelEvent;
using mod::PeerState;
using Strand = asio::strand<asio::any_io_executor>;

// Remote audio packets waiting for the microphone playback; more are dropped.
constexpr std::size_t REMOTE_PACKET_QUEUE = 100;

void log_line(const std::string& text) { std::cerr << "webrtc: " << text << std::endl; }

std::int64_t now_ticks() { return program_clock().now().time_since_epoch().count(); }

// GLib user data that holds a C++ object for as long as a closure, probe or handler lives.
template <class T>
gpointer hold(T value) {
  return new T(std::move(value));
}
template <class T>
void release(gpointer data) {
  delete static_cast<T*>(data);
}
template <class T>
void release_closure(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}
template <class T>
T& held(gpointer data) {
  return *static_cast<T*>(data);
}

// ---------------------------------------------------------------- data channels and tracks

class Link;

// Where a data channel's signals put its events. Closed once: the reader then sees CLOSED.
struct ChannelSink {
  std::mutex mutex;
  cekirdek::QueueSender<ChannelEvent> sender;
  std::weak_ptr<Link> link;
  bool closed = false;

  void push(ChannelEvent event) {
    std::lock_guard lock(mutex);
    if (!closed) sender.try_put(std::move(event));
  }
  void close();
};

class GstDataChannel final : public mod::DataChannel {
 public:
  GstDataChannel(GstWebRTCDataChannel* channel, std::shared_ptr<ChannelSink> sink,
                 cekirdek::QueueReceiver<ChannelEvent> events)
      : channel_(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel))), events_(std::move(events)) {
    gchar* label = nullptr;
    g_object_get(channel_, "label", &label, nullptr);
    if (label) label_ = std::string(label);
    g_free(label);
    const auto connect = [&](const char* signal, GCallback callback) {
      handlers_.push_back(g_signal_connect_data(channel_, signal, callback, hold(sink),
                                                release_closure<std::shared_ptr<ChannelSink>>,
                                                GConnectFlags{}));
    };
    connect("on-message-string", G_CALLBACK(on_string));
    connect("on-message-data", G_CALLBACK(on_data));
    connect("on-close", G_CALLBACK(on_close));
    connect("on-error", G_CALLBACK(on_error));
  }
  ~GstDataChannel() override {
    for (const gulong id : handlers_) g_signal_handler_disconnect(channel_, id);
    g_object_unref(channel_);
  }
  GstDataChannel(const GstDataChannel&) = delete;
  GstDataChannel& operator=(const GstDataChannel&) = delete;

  std::optional<std::string> label() const override { return label_; }

  asio::awaitable<Result<void>> send_text(std::string text) override {
    GError* raw = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &raw)) {
      ErrorPtr error(raw);
      co_return fail(error_text(error.get(), "Veri kanalına yazılamadı."));
    }
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) override {
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GError* raw = nullptr;
    const bool ok = gst_webrtc_data_channel_send_data_full(channel_, bytes, &raw);
    g_bytes_unref(bytes);
    if (!ok) {
      ErrorPtr error(raw);
      co_return fail(error_text(error.get(), "Veri kanalına yazılamadı."));
    }
    co_return Result<void>{};
  }

  asio::awaitable<ChannelEvent> next_event() override {
    auto event = co_await events_.take();
    co_return event ? std::move(*event) : ChannelEvent{};
  }

  void close() override { gst_webrtc_data_channel_close(channel_); }

 private:
  static void on_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    held<std::shared_ptr<ChannelSink>>(data)->push(
        ChannelEvent{ChannelEvent::Kind::TEXT, text ? std::string(text) : std::string()});
  }
  static void on_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    ChannelEvent event{ChannelEvent::Kind::BINARY, {}};
    if (bytes) {
      gsize size = 0;
      const auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      if (p) event.data.assign(p, size);
    }
    held<std::shared_ptr<ChannelSink>>(data)->push(std::move(event));
  }
  static void on_close(GstWebRTCDataChannel*, gpointer data) {
    held<std::shared_ptr<ChannelSink>>(data)->close();
  }
  static void on_error(GstWebRTCDataChannel*, GError*, gpointer data) {
    held<std::shared_ptr<ChannelSink>>(data)->close();
  }

  GstWebRTCDataChannel* channel_;
  std::optional<std::string> label_;
  cekirdek::QueueReceiver<ChannelEvent> events_;
  std::vector<gulong> handlers_;
};

using Packet = std::vector<std::uint8_t>;

struct TrackSink {
  std::mutex mutex;
  cekirdek::QueueSender<Packet> sender;
  void push(Packet packet) {
    std::lock_guard lock(mutex);
    sender.try_put(std::move(packet));  // a full queue drops the packet
  }
  void close() {
    std::lock_guard lock(mutex);
    sender.reset();
  }
};

class GstRemoteTrack final : public mod::RemoteTrack {
 public:
  GstRemoteTrack(mod::TrackKind kind, cekirdek::QueueReceiver<Packet> packets)
      : kind_(kind), packets_(std::move(packets)) {}
  mod::TrackKind kind() const override { return kind_; }
  asio::awaitable<std::optional<Packet>> next_packet() override {
    co_return co_await packets_.take();
  }

 private:
  mod::TrackKind kind_;
  cekirdek::QueueReceiver<Packet> packets_;
};

// The sending side of a local track; bound to its appsrc when the offer has been applied.
struct TrackState {
  explicit TrackState(mod::LocalTrackSpec s) : spec(std::move(s)) {}
  ~TrackState() {
    if (appsrc) gst_object_unref(appsrc);
  }
  TrackState(const TrackState&) = delete;
  TrackState& operator=(const TrackState&) = delete;

  const mod::LocalTrackSpec spec;
  std::mutex mutex;
  GstElement* appsrc = nullptr;
  std::optional<std::uint8_t> payload_type;
  std::shared_ptr<std::atomic<bool>> key_frame_request;

  GstElement* source() {
    std::lock_guard lock(mutex);
    return appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
  }
};

class GstLocalTrack final : public mod::LocalTrack {
 public:
  explicit GstLocalTrack(std::shared_ptr<TrackState> state) : state_(std::move(state)) {}

  mod::TrackKind kind() const override { return state_->spec.kind; }

  Result<void> write_sample(std::span<const std::uint8_t> data,
                            std::chrono::nanoseconds duration) override {
    GstRef<GstElement> source(state_->source());
    if (!source) return fail("Bu iz için görüşmede biçim yok.");
    GstBuffer* buffer = gst_buffer_new_memdup(data.data(), data.size());
    GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(duration.count());
    // appsrc takes the buffer; a flushing or stopped pipeline refuses it.
    if (gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer) != GST_FLOW_OK) {
      return fail("Bağlantı örnek kabul etmiyor.");
    }
    return {};
  }

  Result<mod::SenderParameters> sender_parameters() const override {
    std::lock_guard lock(state_->mutex);
    mod::SenderParameters p;
    p.payload_type = state_->payload_type;
    if (state_->payload_type) p.ssrc = state_->spec.ssrc;
    return p;
  }

  void set_key_frame_request(std::shared_ptr<std::atomic<bool>> flag) override {
    std::lock_guard lock(state_->mutex);
    state_->key_frame_request = std::move(flag);
  }

 private:
  std::shared_ptr<TrackState> state_;
};

// ---------------------------------------------------------------- one pipeline

// Promise replies of webrtcbin, handed to the awaiting task.
struct PromiseState {
  std::mutex mutex;
  std::optional<Result<StructurePtr>> outcome;
  OnePermitSignal done;
};

void promise_changed(GstPromise* promise, gpointer data) {
  auto& state = held<std::shared_ptr<PromiseState>>(data);
  Result<StructurePtr> outcome = fail("WebRTC işlemi yarıda kaldı.");
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    GError* raw = nullptr;
    if (reply && gst_structure_has_field(reply, "error") &&
        gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr)) {
      ErrorPtr error(raw);
      outcome = fail(error_text(error.get(), "WebRTC işlemi başarısız oldu."));
    } else {
      outcome = StructurePtr(reply ? gst_structure_copy(reply) : nullptr);
    }
  }
  {
    std::lock_guard lock(state->mutex);
    state->outcome.emplace(std::move(outcome));
  }
  state->done.signal();
}

class Link final : public std::enable_shared_from_this<Link> {
 public:
  Link(Strand strand, std::shared_ptr<mod::PeerEvents> events)
      : strand(std::move(strand)), events(std::move(events)) {}
  ~Link() { teardown(); }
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
  LivenessWatch liveness;  // on the strand only

  // Reports a state to the session's handler, in order with the others.
  void post_state(PeerState state, bool from_stack) {
    auto self = shared_from_this();
    asio::post(strand, [self, state, from_stack] {
      const Instant now = program_clock().now();
      if (from_stack) self->liveness.stack_state(state, now);
      if (from_stack && state == PeerState::CONNECTED) self->last_receive.store(now_ticks());
      self->events->on_connection_state(state);
    });
  }

  void channel_opened(const std::shared_ptr<ChannelSink>& sink) {
    std::lock_guard lock(mutex_);
    ++open_channels_;
    channel_sinks_.push_back(sink);
  }
  // webrtcbin 1.22 leaves the connection "connected" when the browser closes it; the end of
  // every channel is the sign that the peer has gone.
  void channel_closed() {
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = open_channels_ > 0 && --open_channels_ == 0;
    }
    if (last && !torn_down.load()) post_state(PeerState::CLOSED, false);
  }
  void track_opened(const std::shared_ptr<TrackSink>& sink) {
    std::lock_guard lock(mutex_);
    track_sinks_.push_back(sink);
  }
  void fault(const std::string& text) {
    if (faulted_.exchange(true)) return;
    log_line(text);
    post_state(PeerState::CLOSED, false);
  }

  // Blocking: stops the pipeline and lets go of everything GStreamer holds of ours. Once only.
  void teardown() {
    if (torn_down.exchange(true) || pipeline == nullptr) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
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
    for (const auto& track : tracks) {
      GstElement* source = nullptr;
      {
        std::lock_guard lock(track->mutex);
        source = std::exchange(track->appsrc, nullptr);
      }
      if (source) gst_object_unref(source);
    }
    if (webrtc) gst_object_unref(webrtc);
    gst_object_unref(pipeline);
    webrtc = nullptr;
    pipeline = nullptr;
  }

 private:
  std::mutex mutex_;
  int open_channels_ = 0;
  std::vector<std::weak_ptr<ChannelSink>> channel_sinks_;
  std::vector<std::weak_ptr<TrackSink>> track_sinks_;
  std::atomic<bool> faulted_{false};
};

void ChannelSink::close() {
  {
    std::lock_guard lock(mutex);
    if (closed) return;
    closed = true;
    sender.reset();
  }
  if (auto l = link.lock()) l->channel_closed();
}

using WeakLink = std::weak_ptr<Link>;

// ---------------------------------------------------------------- GStreamer callbacks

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

void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  auto link = held<WeakLink>(data).lock();
  if (!link) return;
  auto [sender, receiver] = cekirdek::make_bounded_queue<ChannelEvent>(SIZE_MAX);
  auto sink = std::make_shared<ChannelSink>();
  sink->sender = std::move(sender);
  sink->link = link;
  link->channel_opened(sink);
  auto wrapper = std::make_shared<GstDataChannel>(channel, sink, std::move(receiver));
  // A channel that closed before its handlers were connected still ends.
  GstWebRTCDataChannelState ready{};
  g_object_get(channel, "ready-state", &ready, nullptr);
  if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) sink->close();
  asio::post(link->strand, [events = link->events, wrapper = std::move(wrapper)]() mutable {
    events->on_data_channel(std::move(wrapper));
  });
}

GstFlowReturn on_remote_sample(GstAppSink* appsink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (sample == nullptr) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    held<std::shared_ptr<TrackSink>>(data)->push(Packet(map.data, map.data + map.size));
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void on_remote_eos(GstAppSink*, gpointer data) { held<std::shared_ptr<TrackSink>>(data)->close(); }

// The technician's media: Opus audio goes to an appsink for the microphone playback; anything
// else is sunk, since an unlinked pad would stop webrtcbin's streaming.
void on_pad_added(GstElement* webrtc, GstPad* pad, gpointer data) {
  auto link = held<WeakLink>(data).lock();
  if (!link || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  bool opus = false;
  mod::TrackKind kind = mod::TrackKind::VIDEO;
  if (caps && gst_caps_get_size(caps) > 0) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* media = gst_structure_get_string(s, "media");
    const gchar* encoding = gst_structure_get_string(s, "encoding-name");
    if (media && std::string_view(media) == "audio") kind = mod::TrackKind::AUDIO;
    opus = kind == mod::TrackKind::AUDIO && encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
  }
  if (caps) gst_caps_unref(caps);

  GError* raw = nullptr;
  GstElement* bin = gst_parse_bin_from_description(
      opus ? "queue ! rtpopusdepay ! appsink name=sink emit-signals=true sync=false"
           : "fakesink sync=false async=false",
      TRUE, &raw);
  ErrorPtr error(raw);
  if (bin == nullptr) {
    link->fault("Uzak iz bağlanamadı: " + error_text(error.get(), "?"));
    return;
  }
  std::shared_ptr<GstRemoteTrack> track;
  if (opus) {
    auto [sender, receiver] = cekirdek::make_bounded_queue<Packet>(REMOTE_PACKET_QUEUE);
    auto sink = std::make_shared<TrackSink>();
    sink->sender = std::move(sender);
    link->track_opened(sink);
    GstRef<GstElement> appsink(gst_bin_get_by_name(GST_BIN(bin), "sink"));
    g_signal_connect_data(appsink.get(), "new-sample", G_CALLBACK(on_remote_sample), hold(sink),
                          release_closure<std::shared_ptr<TrackSink>>, GConnectFlags{});
    g_signal_connect_data(appsink.get(), "eos", G_CALLBACK(on_remote_eos), hold(sink),
                          release_closure<std::shared_ptr<TrackSink>>, GConnectFlags{});
    track = std::make_shared<GstRemoteTrack>(kind, std::move(receiver));
  } else {
    track = std::make_shared<GstRemoteTrack>(kind, cekirdek::QueueReceiver<Packet>());
  }
  GstElement* parent = GST_ELEMENT(gst_element_get_parent(webrtc));
  gst_bin_add(GST_BIN(parent), bin);
  gst_object_unref(parent);
  gst_element_sync_state_with_parent(bin);
  GstRef<GstPad> sinkpad(gst_element_get_static_pad(bin, "sink"));
  if (gst_pad_link(pad, sinkpad.get()) != GST_PAD_LINK_OK) {
    link->fault("Uzak iz bağlanamadı.");
    return;
  }
  asio::post(link->strand, [events = link->events, track = std::move(track)]() mutable {
    events->on_remote_track(std::move(track));
  });
}

// A picture-loss request of the peer reaches appsrc as an upstream force-key-unit event; our
// encoder is outside the pipeline, so the event is taken here and turned into a request.
GstPadProbeReturn on_upstream_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || !gst_video_event_is_force_key_unit(event)) return GST_PAD_PROBE_OK;
  auto& state = held<std::shared_ptr<TrackState>>(data);
  std::lock_guard lock(state->mutex);
  if (state->key_frame_request) state->key_frame_request->store(true);
  return GST_PAD_PROBE_HANDLED;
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

asio::awaitable<void> watch_liveness(WeakLink weak) {
  for (;;) {
    co_await async_sleep(LIVENESS_CHECK_PERIOD);
    auto link = weak.lock();
    if (!link || link->torn_down.load()) co_return;
    const Instant last{Duration(link->last_receive.load())};
    if (auto change = link->liveness.check(program_clock().now(), last)) {
      link->events->on_connection_state(*change);
    }
  }
}

// Waits for webrtcbin's reply to one promise.
asio::awaitable<Result<StructurePtr>> await_promise(std::shared_ptr<PromiseState> state) {
  auto raced = co_await (state->done.wait() || async_sleep(PROMISE_LIMIT));
  std::lock_guard lock(state->mutex);
  if (raced.index() != 0 || !state->outcome) co_return fail("WebRTC işlemi yanıt vermedi.");
  co_return std::move(*state->outcome);
}

GstPromise* new_promise(const std::shared_ptr<PromiseState>& state) {
  return gst_promise_new_with_change_func(promise_changed, hold(state),
                                          release<std::shared_ptr<PromiseState>>);
}

std::string sdp_text(const GstSDPMessage* sdp) {
  gchar* text = gst_sdp_message_as_text(sdp);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// ---------------------------------------------------------------- the peer connection

class GstPeerConnection final : public mod::PeerConnection {
 public:
  explicit GstPeerConnection(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  ~GstPeerConnection() override {
    if (closed_) return;
    // Dropped without close(): the pipeline stops on the blocking pool, never here.
    auto link = std::move(link_);
    asio::post(runtime().blocking_pool(), [link] { link->teardown(); });
  }
  GstPeerConnection(const GstPeerConnection&) = delete;
  GstPeerConnection& operator=(const GstPeerConnection&) = delete;

  Result<std::shared_ptr<mod::LocalTrack>> add_track(const mod::LocalTrackSpec& spec) override {
    if (applied_) return fail("İz, teklif uygulandıktan sonra eklenemez.");
    for (const auto& t : link_->tracks) {
      if (t->spec.kind == spec.kind) return fail("Bu türde bir iz zaten var.");
    }
    auto state = std::make_shared<TrackState>(spec);
    link_->tracks.push_back(state);
    return std::shared_ptr<mod::LocalTrack>(std::make_shared<GstLocalTrack>(std::move(state)));
  }

  asio::awaitable<Result<void>> set_remote_description(mod::SessionDescription offer) override {
    if (offer.type != "offer") co_return fail("Uzak açıklama bir teklif değil.");
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(offer.sdp.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
      co_return fail("Teklifin SDP metni okunamadı.");
    }
    // The description takes the message; freed with it on every path.
    GstWebRTCSessionDescription* description =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    formats_ = read_offer_formats(*sdp);
    if (!formats_.video_payload_type) {
      gst_webrtc_session_description_free(description);
      co_return fail("Teklifte uygun H.264 biçimi yok.");
    }
    applied_ = true;
    for (const auto& track : link_->tracks) {
      const bool video = track->spec.kind == mod::TrackKind::VIDEO;
      const auto pt = video ? formats_.video_payload_type : formats_.audio_payload_type;
      if (!pt) continue;  // the offer has no format for it: the sender stays without a codec
      if (auto r = add_sending_chain(*track, *pt,
                                     video ? formats_.video_twcc_id : formats_.audio_twcc_id);
          !r.ok()) {
        gst_webrtc_session_description_free(description);
        co_return r;
      }
    }
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(link_->pipeline));
    auto start = [pipeline] {
      const bool ok =
          gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
      gst_object_unref(pipeline);
      return ok;
    };
    const bool started = co_await run_blocking(std::move(start));
    if (!started) {
      gst_webrtc_session_description_free(description);
      co_return fail("WebRTC hattı başlatılamadı.");
    }
    auto state = std::make_shared<PromiseState>();
    GstPromise* promise = new_promise(state);
    g_signal_emit_by_name(link_->webrtc, "set-remote-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
    auto reply = co_await await_promise(std::move(state));
    if (!reply.ok()) co_return fail(reply.error());
    co_return Result<void>{};
  }

  asio::awaitable<Result<mod::SessionDescription>> create_answer() override {
    auto state = std::make_shared<PromiseState>();
    GstPromise* promise = new_promise(state);
    g_signal_emit_by_name(link_->webrtc, "create-answer", nullptr, promise);
    gst_promise_unref(promise);
    auto reply = co_await await_promise(std::move(state));
    if (!reply.ok()) co_return fail(reply.error());
    GstWebRTCSessionDescription* answer = nullptr;
    if (!reply.value() ||
        !gst_structure_get(reply.value().get(), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                           &answer, nullptr) ||
        answer == nullptr) {
      co_return fail("WebRTC yanıt oluşturmadı.");
    }
    AnswerTracks tracks;
    for (const auto& t : link_->tracks) {
      if (t->spec.kind == mod::TrackKind::VIDEO) {
        tracks.video = &t->spec;
        tracks.video_payload_type = formats_.video_payload_type;
      } else {
        tracks.audio = &t->spec;
        tracks.audio_payload_type = formats_.audio_payload_type;
      }
    }
    rewrite_answer(*answer->sdp, tracks);
    mod::SessionDescription out{"answer", sdp_text(answer->sdp)};
    gst_webrtc_session_description_free(answer);
    co_return out;
  }

  asio::awaitable<Result<void>> set_local_description(mod::SessionDescription answer) override {
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(answer.sdp.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
      co_return fail("Yanıtın SDP metni okunamadı.");
    }
    GstWebRTCSessionDescription* description =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    auto state = std::make_shared<PromiseState>();
    GstPromise* promise = new_promise(state);
    g_signal_emit_by_name(link_->webrtc, "set-local-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
    auto reply = co_await await_promise(std::move(state));
    if (!reply.ok()) co_return fail(reply.error());
    watch_received_traffic();
    co_return Result<void>{};
  }

  asio::awaitable<std::optional<mod::SessionDescription>> local_description() override {
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(link_->webrtc, "local-description", &local, nullptr);
    if (local == nullptr) co_return std::nullopt;
    mod::SessionDescription out{"answer", sdp_text(local->sdp)};
    gst_webrtc_session_description_free(local);
    co_return out;
  }

  asio::awaitable<void> close() override {
    if (closed_) co_return;
    closed_ = true;
    auto link = link_;
    auto work = [link] { link->teardown(); };
    auto raced = co_await (run_blocking(std::move(work)) || async_sleep(CLOSE_LIMIT));
    if (raced.index() != 0) log_line("hat 10 sn içinde kapanmadı; kapanması arkada bekleniyor");
  }

 private:
  // appsrc ! (h264parse !) payloader ! capsfilter into a new sink pad of webrtcbin, with the
  // offer's payload type, our SSRC and the offer's TWCC extension id in the caps.
  Result<void> add_sending_chain(TrackState& track, int pt, std::optional<int> twcc_id) {
    const bool video = track.spec.kind == mod::TrackKind::VIDEO;
    char description[512];
    if (video) {
      std::snprintf(
          description, sizeof description,
          "appsrc name=src is-live=true format=time do-timestamp=true max-buffers=30 "
          "leaky-type=downstream caps=video/x-h264,stream-format=byte-stream,alignment=au "
          "! h264parse config-interval=-1 ! rtph264pay name=pay pt=%d ssrc=%u "
          "config-interval=-1 aggregate-mode=zero-latency mtu=1200 "
          "! capsfilter name=filter",
          pt, track.spec.ssrc);
    } else {
      std::snprintf(description, sizeof description,
                    "appsrc name=src is-live=true format=time do-timestamp=true max-buffers=50 "
                    "leaky-type=downstream "
                    "caps=audio/x-opus,channel-mapping-family=0,channels=2,rate=48000 "
                    "! rtpopuspay name=pay pt=%d ssrc=%u ! capsfilter name=filter",
                    pt, track.spec.ssrc);
    }
    GError* raw = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, &raw);
    ErrorPtr error(raw);
    if (bin == nullptr) return fail("WebRTC hattı kurulamadı: " + error_text(error.get(), "?"));
    gst_bin_add(GST_BIN(link_->pipeline), bin);

    GstRef<GstElement> source(gst_bin_get_by_name(GST_BIN(bin), "src"));
    GstRef<GstElement> payloader(gst_bin_get_by_name(GST_BIN(bin), "pay"));
    GstRef<GstElement> filter(gst_bin_get_by_name(GST_BIN(bin), "filter"));
    GstCaps* caps =
        gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, video ? "video" : "audio",
                            "encoding-name", G_TYPE_STRING, video ? "H264" : "OPUS", "clock-rate",
                            G_TYPE_INT, static_cast<int>(track.spec.codec.clock_rate), "payload",
                            G_TYPE_INT, pt, "ssrc", G_TYPE_UINT, track.spec.ssrc, nullptr);
    if (twcc_id) {
      const std::string field = "extmap-" + std::to_string(*twcc_id);
      const std::string uri(mod::TWCC_EXTENSION_URI);
      gst_caps_set_simple(caps, field.c_str(), G_TYPE_STRING, uri.c_str(), nullptr);
      GstRTPHeaderExtension* extension = gst_rtp_header_extension_create_from_uri(uri.c_str());
      if (extension) {
        gst_rtp_header_extension_set_id(extension, static_cast<guint>(*twcc_id));
        g_signal_emit_by_name(payloader.get(), "add-extension", extension);
        gst_object_unref(extension);
      }
    }
    g_object_set(filter.get(), "caps", caps, nullptr);
    gst_caps_unref(caps);

    GstRef<GstPad> sink(gst_element_request_pad_simple(link_->webrtc, "sink_%u"));
    GstRef<GstPad> out(gst_element_get_static_pad(bin, "src"));
    if (!sink || !out || gst_pad_link(out.get(), sink.get()) != GST_PAD_LINK_OK) {
      return fail("WebRTC hattı bağlanamadı.");
    }
    g_object_set(sink.get(), "msid", track.spec.stream_id.c_str(), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &transceiver, nullptr);
    if (transceiver) {
      g_object_set(transceiver, "do-nack", video ? TRUE : FALSE, "fec-type",
                   GST_WEBRTC_FEC_TYPE_NONE, "direction",
                   GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
      if (!video) {
        // Announces stereo=1 in the answer's fmtp (the offer's caps carry no "stereo").
        const std::string preference =
            "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=" +
            std::to_string(pt) + ",stereo=(string)1";
        GstCaps* preferred = gst_caps_from_string(preference.c_str());
        g_object_set(transceiver, "codec-preferences", preferred, nullptr);
        gst_caps_unref(preferred);
      }
      gst_object_unref(transceiver);
    }

    GstRef<GstPad> source_pad(gst_element_get_static_pad(source.get(), "src"));
    gst_pad_add_probe(source_pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, on_upstream_event,
                      hold(link_tracks_entry(track)), release<std::shared_ptr<TrackState>>);

    std::lock_guard lock(track.mutex);
    track.appsrc = GST_ELEMENT(gst_object_ref(source.get()));
    track.payload_type = static_cast<std::uint8_t>(pt);
    return {};
  }

  std::shared_ptr<TrackState> link_tracks_entry(const TrackState& track) const {
    for (const auto& t : link_->tracks) {
      if (t.get() == &track) return t;
    }
    return nullptr;
  }

  // Adds the liveness probe to the ICE sources, which exist once the descriptions are set.
  void watch_received_traffic() {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(link_->webrtc));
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
                            on_received, hold(WeakLink(link_)), release<WeakLink>);
        }
      }
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }

  std::shared_ptr<Link> link_;
  OfferFormats formats_;
  bool applied_ = false;
  bool closed_ = false;
};

}  // namespace

GstPeerConnectionFactory::GstPeerConnectionFactory(asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

Result<std::unique_ptr<mod::PeerConnection>> GstPeerConnectionFactory::create(
    mod::PeerConnectionConfig config, std::shared_ptr<mod::PeerEvents> events) {
  if (auto ready = ensure_gstreamer(); !ready.ok()) return fail(ready.error());

  auto link = std::make_shared<Link>(asio::make_strand(executor_), std::move(events));
  link->pipeline = gst_pipeline_new(nullptr);
  link->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (link->pipeline == nullptr || link->webrtc == nullptr) {
    return fail("WebRTC hattı oluşturulamadı.");
  }
  gst_object_ref_sink(link->pipeline);
  gst_object_ref(link->webrtc);  // one reference for the pipeline, one for the link
  gst_bin_add(GST_BIN(link->pipeline), link->webrtc);
  g_object_set(link->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100,
               nullptr);

  const WebrtcbinIce ice = map_ice_servers(config.ice_servers);
  if (!ice.ignored.empty()) {
    log_line(std::to_string(ice.ignored.size()) + " ICE adresi kullanılamadığı için atlandı");
  }
  if (ice.stun_server) g_object_set(link->webrtc, "stun-server", ice.stun_server->c_str(), nullptr);
  for (const std::string& turn : ice.turn_servers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(link->webrtc, "add-turn-server", turn.c_str(), &added);
    if (!added) log_line("TURN sunucusu eklenemedi");
  }
  GstWebRTCICE* agent = nullptr;
  g_object_get(link->webrtc, "ice-agent", &agent, nullptr);
  if (agent) {
    g_object_set(agent, "ice-tcp", FALSE, nullptr);
    // libnice checks the selected pair with STUN requests, so a peer that vanishes silently
    // fails the connection (webrtcbin 1.22 does not enable consent freshness itself).
    GObject* nice = nullptr;
    g_object_get(agent, "agent", &nice, nullptr);
    if (nice) {
      g_object_set(nice, "keepalive-conncheck", TRUE, nullptr);
      g_object_unref(nice);
    }
    for (const std::string& address : select_host_addresses(list_interface_addresses())) {
      gboolean added = FALSE;
      g_signal_emit_by_name(agent, "add-local-ip-address", address.c_str(), &added);
    }
    gst_object_unref(agent);
  }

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
  return std::unique_ptr<mod::PeerConnection>(std::make_unique<GstPeerConnection>(link));
}

}  // namespace bz::webrtc
