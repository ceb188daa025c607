#include "ev/webrtc/tracks_gst.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/rtp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <asio/post.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "ev/mod/media_config.h"
#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/link_gst.h"
#include "ev/webrtc/sdp_formats.h"

namespace bz::webrtc {
namespace {

// Remote audio packets waiting for the microphone playback; more are dropped.
constexpr std::size_t REMOTE_PACKET_QUEUE = 100;

class GstRemoteTrack final : public mod::RemoteTrack {
 public:
  GstRemoteTrack(mod::TrackKind kind, QueueReceiver<Packet> packets)
      : kind_(kind), packets_(std::move(packets)) {}
  mod::TrackKind kind() const override { return kind_; }
  asio::awaitable<std::optional<Packet>> next_packet() override {
    co_return co_await packets_.take();
  }

 private:
  mod::TrackKind kind_;
  QueueReceiver<Packet> packets_;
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

// A picture-loss request of the peer reaches appsrc as an upstream force-key-unit event; our
// encoder is outside the pipeline, so the event is taken here and turned into a request.
GstPadProbeReturn on_upstream_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || !gst_video_event_is_force_key_unit(event)) return GST_PAD_PROBE_OK;
  auto& state = held<std::shared_ptr<TrackState>>(data);
  {
    std::lock_guard lock(state->mutex);
    if (state->key_frame_request) state->key_frame_request->store(true);
  }
  // A probe that handles an event owns it: GStreamer neither forwards nor frees it.
  gst_event_unref(event);
  GST_PAD_PROBE_INFO_DATA(info) = nullptr;
  return GST_PAD_PROBE_HANDLED;
}

// Adds the playout-delay extension (smallest and largest delay 0) to one RTP packet.
void add_no_playout_delay(GstBuffer* packet, guint8 id) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(packet, GST_MAP_READWRITE, &rtp)) return;
  static constexpr guint8 NO_DELAY[3] = {0, 0, 0};
  gst_rtp_buffer_add_extension_onebyte_header(&rtp, id, NO_DELAY, sizeof NO_DELAY);
  gst_rtp_buffer_unmap(&rtp);
}

// Pad probe on the payloaded packets (single buffers and lists); `data` holds the extension id.
GstPadProbeReturn on_rtp_packets(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const auto id = static_cast<guint8>(GPOINTER_TO_UINT(data));
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* packet = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    add_no_playout_delay(packet, id);
    GST_PAD_PROBE_INFO_DATA(info) = packet;
  } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    gst_buffer_list_foreach(
        list,
        [](GstBuffer** packet, guint, gpointer id_data) -> gboolean {
          *packet = gst_buffer_make_writable(*packet);
          add_no_playout_delay(*packet, static_cast<guint8>(GPOINTER_TO_UINT(id_data)));
          return TRUE;
        },
        data);
    GST_PAD_PROBE_INFO_DATA(info) = list;
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

void TrackSink::push(Packet packet) {
  std::lock_guard lock(mutex);
  sender.try_put(std::move(packet));  // a full queue drops the packet
}

void TrackSink::close() {
  std::lock_guard lock(mutex);
  sender.reset();
}

GstElement* TrackState::source() {
  std::lock_guard lock(mutex);
  return appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
}

void TrackState::release_source() {
  GstElement* source = nullptr;
  {
    std::lock_guard lock(mutex);
    source = std::exchange(appsrc, nullptr);
  }
  if (source) gst_object_unref(source);
}

std::shared_ptr<mod::LocalTrack> make_local_track(std::shared_ptr<TrackState> state) {
  return std::make_shared<GstLocalTrack>(std::move(state));
}

Result<void> add_sending_chain(Link& link, const std::shared_ptr<TrackState>& track, int pt,
                               std::optional<int> twcc_id, std::optional<int> playout_delay_id) {
  const mod::LocalTrackSpec& spec = track->spec;
  const bool video = spec.kind == mod::TrackKind::VIDEO;
  char description[512];
  if (video) {
    std::snprintf(description, sizeof description,
                  "appsrc name=src is-live=true format=time do-timestamp=true max-buffers=30 "
                  "leaky-type=downstream caps=video/x-h264,stream-format=byte-stream,alignment=au "
                  "! h264parse config-interval=-1 ! rtph264pay name=pay pt=%d ssrc=%u "
                  "config-interval=-1 aggregate-mode=zero-latency mtu=1200 "
                  "! capsfilter name=filter",
                  pt, spec.ssrc);
  } else {
    std::snprintf(description, sizeof description,
                  "appsrc name=src is-live=true format=time do-timestamp=true max-buffers=50 "
                  "leaky-type=downstream "
                  "caps=audio/x-opus,channel-mapping-family=0,channels=2,rate=48000 "
                  "! rtpopuspay name=pay pt=%d ssrc=%u ! capsfilter name=filter",
                  pt, spec.ssrc);
  }
  GError* raw = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description, TRUE, &raw);
  ErrorPtr error(raw);
  if (bin == nullptr) return fail("WebRTC hattı kurulamadı: " + error_text(error.get(), "?"));
  gst_bin_add(GST_BIN(link.pipeline), bin);

  GstRef<GstElement> source(gst_bin_get_by_name(GST_BIN(bin), "src"));
  GstRef<GstElement> payloader(gst_bin_get_by_name(GST_BIN(bin), "pay"));
  GstRef<GstElement> filter(gst_bin_get_by_name(GST_BIN(bin), "filter"));
  GstCaps* caps =
      gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, video ? "video" : "audio",
                          "encoding-name", G_TYPE_STRING, video ? "H264" : "OPUS", "clock-rate",
                          G_TYPE_INT, static_cast<int>(spec.codec.clock_rate), "payload",
                          G_TYPE_INT, pt, "ssrc", G_TYPE_UINT, spec.ssrc, nullptr);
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
  // One-byte extension ids only (1–14); the offer's id for the playout delay is one of them.
  if (video && playout_delay_id && *playout_delay_id >= 1 && *playout_delay_id <= 14) {
    const std::string field = "extmap-" + std::to_string(*playout_delay_id);
    const std::string uri(PLAYOUT_DELAY_EXTENSION_URI);
    gst_caps_set_simple(caps, field.c_str(), G_TYPE_STRING, uri.c_str(), nullptr);
    GstRef<GstPad> packets(gst_element_get_static_pad(filter.get(), "src"));
    gst_pad_add_probe(packets.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      on_rtp_packets, GUINT_TO_POINTER(static_cast<guint>(*playout_delay_id)),
                      nullptr);
  }
  g_object_set(filter.get(), "caps", caps, nullptr);
  gst_caps_unref(caps);

  GstRef<GstPad> sink(gst_element_request_pad_simple(link.webrtc, "sink_%u"));
  GstRef<GstPad> out(gst_element_get_static_pad(bin, "src"));
  if (!sink || !out || gst_pad_link(out.get(), sink.get()) != GST_PAD_LINK_OK) {
    return fail("WebRTC hattı bağlanamadı.");
  }
  g_object_set(sink.get(), "msid", spec.stream_id.c_str(), nullptr);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(sink.get(), "transceiver", &transceiver, nullptr);
  if (transceiver) {
    g_object_set(transceiver, "do-nack", video ? TRUE : FALSE, "fec-type", GST_WEBRTC_FEC_TYPE_NONE,
                 "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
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
                    hold(track), release<std::shared_ptr<TrackState>>);

  std::lock_guard lock(track->mutex);
  track->appsrc = GST_ELEMENT(gst_object_ref(source.get()));
  track->payload_type = static_cast<std::uint8_t>(pt);
  return {};
}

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
    auto [sender, receiver] = make_bounded_queue<Packet>(REMOTE_PACKET_QUEUE);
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
    track = std::make_shared<GstRemoteTrack>(kind, QueueReceiver<Packet>());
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

}  // namespace bz::webrtc
