#include "ev/webrtc/peer_connection_gst.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <string>
#include <utility>

#include "ev/webrtc/gst_promise.h"
#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/host_addresses.h"
#include "ev/webrtc/ice_urls.h"
#include "ev/webrtc/link_gst.h"
#include "ev/webrtc/sdp_formats.h"
#include "ev/webrtc/tracks_gst.h"
#include "ortak/clock.h"
#include "ortak/runtime.h"

namespace bz::webrtc {
namespace {

using namespace asio::experimental::awaitable_operators;

struct DescriptionFree {
  void operator()(GstWebRTCSessionDescription* d) const {
    if (d) gst_webrtc_session_description_free(d);
  }
};
using DescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, DescriptionFree>;

// What the SCTP transport took from the two descriptions; unchanged when it has none.
void read_max_message_size(Link& link) {
  GstWebRTCSCTPTransport* transport = nullptr;
  g_object_get(link.webrtc, "sctp-transport", &transport, nullptr);
  if (transport == nullptr) return;
  guint64 size = 0;
  g_object_get(transport, "max-message-size", &size, nullptr);
  gst_object_unref(transport);
  if (size > 0) link.max_message_size.store(size);
}

std::string sdp_text(const GstSDPMessage* sdp) {
  gchar* text = gst_sdp_message_as_text(sdp);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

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
    return make_local_track(std::move(state));
  }

  asio::awaitable<Result<void>> set_remote_description(mod::SessionDescription offer) override {
    if (offer.type != "offer") co_return fail("Uzak açıklama bir teklif değil.");
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(offer.sdp.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
      co_return fail("Teklifin SDP metni okunamadı.");
    }
    // The description takes the message; freed with it on every path.
    DescriptionPtr description(gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp));
    formats_ = read_offer_formats(*sdp);
    if (!formats_.video_payload_type) co_return fail("Teklifte uygun H.264 biçimi yok.");
    applied_ = true;
    for (const auto& track : link_->tracks) {
      const bool video = track->spec.kind == mod::TrackKind::VIDEO;
      const auto pt = video ? formats_.video_payload_type : formats_.audio_payload_type;
      if (!pt) continue;  // the offer has no format for it: the sender stays without a codec
      if (auto r = add_sending_chain(
              *link_, track, *pt, video ? formats_.video_twcc_id : formats_.audio_twcc_id,
              video ? formats_.video_playout_delay_id : std::nullopt);
          !r.ok()) {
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
    if (!started) co_return fail("WebRTC hattı başlatılamadı.");
    auto reply =
        co_await emit_with_promise(link_->webrtc, "set-remote-description", description.get());
    if (!reply.ok()) co_return fail(reply.error());
    co_return Result<void>{};
  }

  asio::awaitable<Result<mod::SessionDescription>> create_answer() override {
    auto reply = co_await emit_with_promise(link_->webrtc, "create-answer", nullptr);
    if (!reply.ok()) co_return fail(reply.error());
    GstWebRTCSessionDescription* raw = nullptr;
    if (!reply.value() ||
        !gst_structure_get(reply.value().get(), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw,
                           nullptr) ||
        raw == nullptr) {
      co_return fail("WebRTC yanıt oluşturmadı.");
    }
    DescriptionPtr answer(raw);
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
    co_return mod::SessionDescription{"answer", sdp_text(answer->sdp)};
  }

  asio::awaitable<Result<void>> set_local_description(mod::SessionDescription answer) override {
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(answer.sdp.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
      co_return fail("Yanıtın SDP metni okunamadı.");
    }
    DescriptionPtr description(gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp));
    auto reply =
        co_await emit_with_promise(link_->webrtc, "set-local-description", description.get());
    if (!reply.ok()) co_return fail(reply.error());
    read_max_message_size(*link_);
    watch_received_traffic(link_);
    co_return Result<void>{};
  }

  asio::awaitable<std::optional<mod::SessionDescription>> local_description() override {
    GstWebRTCSessionDescription* raw = nullptr;
    g_object_get(link_->webrtc, "local-description", &raw, nullptr);
    if (raw == nullptr) co_return std::nullopt;
    DescriptionPtr local(raw);
    co_return mod::SessionDescription{"answer", sdp_text(local->sdp)};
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
  std::shared_ptr<Link> link_;
  OfferFormats formats_;
  bool applied_ = false;
  bool closed_ = false;
};

// webrtcbin's ICE set-up: the configured STUN and TURN servers, UDP only, consent checks on the
// selected pair, and the host addresses we announce.
void configure_ice(GstElement* webrtc, const std::vector<mod::IceServer>& servers) {
  const WebrtcbinIce ice = map_ice_servers(servers);
  if (!ice.ignored.empty()) {
    log_line(std::to_string(ice.ignored.size()) + " ICE adresi kullanılamadığı için atlandı");
  }
  if (ice.stun_server) g_object_set(webrtc, "stun-server", ice.stun_server->c_str(), nullptr);
  for (const std::string& turn : ice.turn_servers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", turn.c_str(), &added);
    if (!added) log_line("TURN sunucusu eklenemedi");
  }
  GstWebRTCICE* agent = nullptr;
  g_object_get(webrtc, "ice-agent", &agent, nullptr);
  if (agent == nullptr) return;
  g_object_set(agent, "ice-tcp", FALSE, nullptr);
  // libnice checks the selected pair with STUN requests, so a peer that vanishes silently
  // fails the connection (webrtcbin 1.22 does not enable consent freshness itself).
  GObject* nice = nullptr;
  g_object_get(agent, "agent", &nice, nullptr);
  if (nice) {
    // Without UPnP: libnice otherwise holds the end of gathering for its port-mapping search
    // (200 ms even on loopback, and the answer waits for gathering); STUN and TURN cover NATs.
    g_object_set(nice, "keepalive-conncheck", TRUE, "upnp", FALSE, nullptr);
    g_object_unref(nice);
  }
  for (const std::string& address : select_host_addresses(list_interface_addresses())) {
    gboolean added = FALSE;
    g_signal_emit_by_name(agent, "add-local-ip-address", address.c_str(), &added);
  }
  gst_object_unref(agent);
}

}  // namespace

GstPeerConnectionFactory::GstPeerConnectionFactory(asio::any_io_executor executor)
    : executor_(std::move(executor)) {
  prepare_gstreamer();
}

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
  configure_ice(link->webrtc, config.ice_servers);
  start_watching(link);
  return std::unique_ptr<mod::PeerConnection>(std::make_unique<GstPeerConnection>(link));
}

}  // namespace bz::webrtc
