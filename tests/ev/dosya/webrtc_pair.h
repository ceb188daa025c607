#pragma once
// A real WebRTC connection on loopback for the file channel's integration test and benchmark:
// the technician is a plain webrtcbin that offers a "dosya" data channel (as the remote-view page
// does); the host is the program's own adapter answering it, with each "dosya" channel the host
// receives handed to `on_host_channel`. Run it in a private network namespace.

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ev/kanal/data_channel.h"
#include "ev/mod/peer_connection.h"
#include "ev/webrtc/peer_connection_gst.h"
#include "ev/webrtc/sctp_flight_gst.h"
#include "ortak/runtime.h"

namespace bz::testing {

using namespace std::chrono_literals;

// Gives every UDP socket of this process a receive buffer of `bytes` (the kernel caps it at
// net.core.rmem_max); the size the smallest one got, or 0 when there was none.
//
// Why the tests need it: the technician's webrtcbin (GStreamer 1.22, usrsctp with a receive
// callback) hands a message above its partial-delivery point (~64 KiB) over in parts, and when a
// packet of such a message is lost and sent again, it hands the next message of the stream over
// before the rest of this one. Seen: a 262,144-byte piece arriving as 198,912 bytes, then the
// 121-byte piece written after it, then the other 63,232 bytes, while the sender wrote them in
// order, each whole. The parts carry no sequence, so no reader can put them back. On loopback a
// packet is lost only when the receiving socket's buffer is full (busy CPUs; the namespace's
// RcvbufErrors); with a buffer far larger than what SCTP keeps in flight, none is.
inline int enlarge_udp_receive_buffers(int bytes) {
  int smallest = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) continue;
    sockaddr_storage address{};
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
      continue;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int got = 0;
    length = sizeof got;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &length) == 0 &&
        (smallest == 0 || got < smallest)) {
      smallest = got;
    }
  }
  return smallest;
}

// What the technician's channel received, in order.
struct TechnicianMessage {
  bool text = true;
  std::string data;
};

// The host's side alone: the program's own adapter answering an offer, with each channel labelled
// `label` handed to `on_channel`.
class HostAnswerer final {
 public:
  using HostChannel = std::function<void(std::shared_ptr<mod::DataChannel>)>;

  HostAnswerer(HostChannel on_channel, std::string label)
      : events_(std::make_shared<HostEvents>(std::move(on_channel), std::move(label))),
        factory_(runtime().executor()) {}
  ~HostAnswerer() { close(); }
  HostAnswerer(const HostAnswerer&) = delete;
  HostAnswerer& operator=(const HostAnswerer&) = delete;

  // The answer to `offer_sdp` once the host has gathered its candidates; throws on failure.
  std::string answer(std::string offer_sdp) {
    auto created = factory_.create({}, events_);
    if (!created.ok()) throw std::runtime_error("host: " + created.error());
    host_ = std::move(created.value());
    const std::string answer_sdp = run(answer_offer(offer_sdp));
    if (answer_sdp.empty() || answer_sdp[0] == '!') {
      throw std::runtime_error("host gave no answer " + answer_sdp + "\noffer:\n" + offer_sdp);
    }
    return answer_sdp;
  }

  void close() {
    if (host_) run(close_host(std::move(host_)));
  }

 private:
  class HostEvents final : public mod::PeerEvents {
   public:
    HostEvents(HostChannel on_channel, std::string label)
        : on_channel_(std::move(on_channel)), label_(std::move(label)) {}
    void on_gathering_state(mod::GatheringState state) override {
      if (state == mod::GatheringState::COMPLETE) gathered.store(true);
    }
    void on_connection_state(mod::PeerState) override {}
    void on_data_channel(std::shared_ptr<mod::DataChannel> channel) override {
      if (channel->label() == label_) on_channel_(std::move(channel));
    }
    void on_remote_track(std::shared_ptr<mod::RemoteTrack>) override {}
    std::atomic<bool> gathered{false};

   private:
    HostChannel on_channel_;
    std::string label_;
  };

  template <class T>
  static T run(asio::awaitable<T> task) {
    auto done = asio::co_spawn(runtime().executor(), std::move(task), asio::use_future);
    if (done.wait_for(60s) != std::future_status::ready) throw std::runtime_error("host hangs");
    return done.get();
  }

  asio::awaitable<std::string> answer_offer(std::string offer_sdp) {
    mod::SessionDescription offer{"offer", std::move(offer_sdp)};
    auto applying = host_->set_remote_description(std::move(offer));
    auto applied = co_await std::move(applying);
    if (!applied.ok()) co_return "!offer: " + applied.error();
    auto answering = host_->create_answer();
    auto made = co_await std::move(answering);
    if (!made.ok()) co_return "!answer: " + made.error();
    auto setting = host_->set_local_description(std::move(made.value()));
    auto set = co_await std::move(setting);
    if (!set.ok()) co_return "!local: " + set.error();
    for (int i = 0; i < 1000 && !events_->gathered.load(); ++i) {
      asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
    auto reading = host_->local_description();
    auto local = co_await std::move(reading);
    co_return local ? local->sdp : std::string();
  }

  static asio::awaitable<bool> close_host(std::unique_ptr<mod::PeerConnection> host) {
    auto closing = host->close();
    co_await std::move(closing);
    co_return true;
  }

  std::shared_ptr<HostEvents> events_;
  webrtc::GstPeerConnectionFactory factory_;
  std::unique_ptr<mod::PeerConnection> host_;
};

// How many ICE agents of this process finished gathering with UPnP's port-mapping search on
// (libnice starts it on a thread of libgupnp-igd, which a loopback connection never needs and
// whose block the leak checker was seen to report at exit). Counted from the moment
// watch_upnp_gatherers() is first called, for the agents of either end.
inline std::atomic<int>& upnp_gatherers() {
  static std::atomic<int> count{0};
  return count;
}
inline gboolean count_upnp_gatherer(GSignalInvocationHint*, guint n, const GValue* values,
                                    gpointer) {
  if (n > 0 && G_VALUE_HOLDS_OBJECT(&values[0])) {
    gboolean upnp = FALSE;
    g_object_get(g_value_get_object(&values[0]), "upnp", &upnp, nullptr);
    if (upnp) ++upnp_gatherers();
  }
  return TRUE;  // stays for every later emission
}
// `nice`: any libnice agent, so that its type is known.
inline void watch_upnp_gatherers(GObject* nice) {
  static std::once_flag once;
  std::call_once(once, [nice] {
    const guint done = g_signal_lookup("candidate-gathering-done", G_OBJECT_TYPE(nice));
    if (done == 0) throw std::runtime_error("libnice's agent has no candidate-gathering-done");
    g_signal_add_emission_hook(done, 0, count_upnp_gatherer, nullptr, nullptr);
  });
}

class WebrtcPair final {
 public:
  using HostChannel = HostAnswerer::HostChannel;

  // `label`: the channel the technician opens. `offer_max_message_size`: written into the offer
  // as a=max-message-size (as Chromium does); without it the offer names none, as webrtcbin's.
  explicit WebrtcPair(HostChannel on_host_channel, std::string label = "dosya",
                      std::optional<std::size_t> offer_max_message_size = std::nullopt)
      : host_(std::move(on_host_channel), label),
        label_(std::move(label)),
        offer_max_message_size_(offer_max_message_size) {}
  ~WebrtcPair() { close(); }
  WebrtcPair(const WebrtcPair&) = delete;
  WebrtcPair& operator=(const WebrtcPair&) = delete;

  // Offer, answer and wait until the technician's channel is open; throws on failure.
  void connect() {
    // The host's factory starts GStreamer on a thread of its own; the technician's pipeline may
    // come first.
    gst_init(nullptr, nullptr);
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    GstWebRTCICE* agent = nullptr;
    g_object_get(webrtc_, "ice-agent", &agent, nullptr);
    gboolean added = FALSE;
    g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &added);
    // No UPnP port-mapping search, as on the host: libnice would start it on a thread of
    // libgupnp-igd when gathering, which a loopback connection never needs. With it, the leak
    // checker now and then reported that thread's block at exit, and on a loaded machine the
    // search held the end of gathering past this helper's 20 s.
    GObject* nice = nullptr;
    g_object_get(agent, "agent", &nice, nullptr);
    if (nice == nullptr) throw std::runtime_error("the technician's ICE agent has no libnice agent");
    watch_upnp_gatherers(nice);
    g_object_set(nice, "upnp", FALSE, nullptr);
    g_object_unref(nice);
    gst_object_unref(agent);
    // The host answers only an offer with its picture and sound, as the page makes it.
    for (const char* caps_text :
         {"application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
          "packetization-mode=(string)1,profile-level-id=(string)42e01f",
          "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
          "encoding-params=(string)2"}) {
      GstCaps* caps = gst_caps_from_string(caps_text);
      GstWebRTCRTPTransceiver* transceiver = nullptr;
      g_signal_emit_by_name(webrtc_, "add-transceiver",
                            GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
      gst_caps_unref(caps);
      if (transceiver) gst_object_unref(transceiver);
    }
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);

    GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
    g_signal_emit_by_name(webrtc_, "create-data-channel", label_.c_str(), options, &channel_);
    gst_structure_free(options);
    if (channel_ == nullptr) throw std::runtime_error("no data channel");
    g_signal_connect(channel_, "on-open", G_CALLBACK(on_open), this);
    g_signal_connect(channel_, "on-message-string", G_CALLBACK(on_string), this);
    g_signal_connect(channel_, "on-message-data", G_CALLBACK(on_data), this);

    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), "offer",
                      GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-local-description", offer, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(offer);
    wait_for("the technician's candidates", [this] {
      GstWebRTCICEGatheringState state{};
      g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
      return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
    });
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    gchar* offer_text = gst_sdp_message_as_text(local->sdp);
    std::string offer_sdp(offer_text);
    g_free(offer_text);
    if (offer_max_message_size_) {
      const auto data = offer_sdp.find("m=application");
      const auto line_end = data == std::string::npos ? data : offer_sdp.find("\r\n", data);
      if (line_end == std::string::npos) throw std::runtime_error("no data section in the offer");
      offer_sdp.insert(line_end + 2,
                       "a=max-message-size:" + std::to_string(*offer_max_message_size_) + "\r\n");
    }
    gst_webrtc_session_description_free(local);

    const std::string answer_sdp = host_.answer(offer_sdp);
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(answer_sdp.c_str(), &sdp);
    GstWebRTCSessionDescription* remote =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-remote-description", remote, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(remote);
    wait_for("the channel to open", [this] { return open_.load(); }, 30s);
    // The technician's sends count what the host has not yet acknowledged, as the host's do: a
    // sender that fills usrsctp's buffer stalls 100 ms at a time (sctp_flight.h).
    flight_ = bz::webrtc::watch_sctp_flight(webrtc_);
    gint id = -1;
    g_object_get(channel_, "id", &id, nullptr);
    if (id < 0 || id > 65535) flight_.reset();
    stream_ = static_cast<std::uint16_t>(std::max(id, 0));
    // Both ends have gathered.
    if (upnp_gatherers() != 0) {
      throw std::runtime_error("an ICE agent of the connection searches for UPnP port mappings");
    }
    // Both ends' sockets exist once the channel is open.
    if (!default_udp_buffers_) enlarge_udp_receive_buffers(4 << 20);
  }

  // Keeps the kernel's default UDP receive buffers (call before connect()): on busy CPUs packets
  // are then lost and sent again, as on a real network.
  void keep_default_udp_buffers() { default_udp_buffers_ = true; }

  void send_text(const std::string& text) {
    gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), nullptr);
    handed_ += text.size();
  }
  // Sends one binary message, first waiting while more than `limit` bytes are queued or
  // unacknowledged.
  void send_binary(const void* data, std::size_t size,
                   std::uint64_t limit = bz::kanal::SEND_WINDOW_BYTES) {
    while (buffered() > limit) std::this_thread::sleep_for(1ms);
    GBytes* bytes = g_bytes_new(data, size);
    gst_webrtc_data_channel_send_data_full(channel_, bytes, nullptr);
    g_bytes_unref(bytes);
    handed_ += size;
  }
  std::uint64_t buffered() const {
    guint64 amount = 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    if (!flight_ || !flight_->acknowledging()) return amount;
    const std::uint64_t acknowledged = flight_->acknowledged(stream_);
    const std::uint64_t handed = handed_.load();
    return std::max<std::uint64_t>(amount, handed > acknowledged ? handed - acknowledged : 0);
  }

  // The technician's webrtcbin (null before connect()), for a test that watches or holds its
  // SCTP association.
  GstElement* webrtcbin() const { return webrtc_; }

  // The next message from the host, waiting at most `limit`.
  std::optional<TechnicianMessage> next(std::chrono::milliseconds limit = 30'000ms) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [this] { return !received_.empty(); })) return std::nullopt;
    TechnicianMessage m = std::move(received_.front());
    received_.pop_front();
    return m;
  }

  void close() {
    if (pipeline_ != nullptr) {
      if (channel_ != nullptr) {
        gst_webrtc_data_channel_close(channel_);
        g_object_unref(channel_);
        channel_ = nullptr;
      }
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
    host_.close();
  }

 private:
  static void wait_for(const char* what, const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = 20'000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error(std::string("waiting for ") + what);
      std::this_thread::sleep_for(5ms);
    }
  }

  void push(TechnicianMessage m) {
    {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(m));
    }
    arrived_.notify_one();
  }
  static void on_open(GstWebRTCDataChannel*, gpointer self) {
    static_cast<WebrtcPair*>(self)->open_.store(true);
  }
  static void on_string(GstWebRTCDataChannel*, gchar* text, gpointer self) {
    static_cast<WebrtcPair*>(self)->push({true, text ? text : ""});
  }
  static void on_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer self) {
    gsize size = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    static_cast<WebrtcPair*>(self)->push({false, std::string(p ? p : "", size)});
  }

  HostAnswerer host_;
  std::string label_;
  std::optional<std::size_t> offer_max_message_size_;
  bool default_udp_buffers_ = false;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  GstWebRTCDataChannel* channel_ = nullptr;
  std::shared_ptr<bz::webrtc::SctpFlight> flight_;
  std::uint16_t stream_ = 0;
  std::atomic<std::uint64_t> handed_{0};
  std::atomic<bool> open_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<TechnicianMessage> received_;
};

}  // namespace bz::testing
