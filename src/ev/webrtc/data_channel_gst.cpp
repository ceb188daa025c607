#include "ev/webrtc/data_channel_gst.h"

#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/link_gst.h"
#include "ev/webrtc/sctp_flight.h"

namespace bz::webrtc {
namespace {

using mod::ChannelEvent;

constexpr std::string_view TEXT_EMPTY_MESSAGE = "Boş ileti gönderilemez.";

class GstDataChannel final : public mod::DataChannel {
 public:
  GstDataChannel(GstWebRTCDataChannel* channel, std::shared_ptr<ChannelSink> sink,
                 QueueReceiver<ChannelEvent> events, std::shared_ptr<SctpFlight> flight)
      : channel_(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel))),
        link_(sink->link),
        sink_(sink),
        events_(std::move(events)),
        flight_(std::move(flight)) {
    gint id = -1;
    g_object_get(channel_, "id", &id, nullptr);
    if (id < 0 || id > 65535) flight_.reset();
    stream_ = static_cast<std::uint16_t>(std::max(id, 0));
    // What an earlier channel of the same stream had acknowledged is not this channel's.
    if (flight_) acknowledged_before_ = flight_->acknowledged(stream_);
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
    // webrtcbin 1.22 hands an empty message to SCTP as zero bytes, which the SCTP encoder cannot
    // write: the failure ends the channel and is posted as an error of the whole pipeline. An
    // empty message is therefore refused here, and the caller drops it like any failed send.
    if (text.empty()) co_return fail(std::string(TEXT_EMPTY_MESSAGE));
    GError* raw = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &raw)) {
      ErrorPtr error(raw);
      co_return fail(error_text(error.get(), "Veri kanalına yazılamadı."));
    }
    handed_ += text.size();
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) override {
    if (data.empty()) co_return fail(std::string(TEXT_EMPTY_MESSAGE));
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GError* raw = nullptr;
    const bool ok = gst_webrtc_data_channel_send_data_full(channel_, bytes, &raw);
    g_bytes_unref(bytes);
    if (!ok) {
      ErrorPtr error(raw);
      co_return fail(error_text(error.get(), "Veri kanalına yazılamadı."));
    }
    handed_ += data.size();
    co_return Result<void>{};
  }

  asio::awaitable<ChannelEvent> next_event() override {
    auto event = co_await events_.take();
    if (!event) co_return ChannelEvent{};
    sink_->unread -= event->data.size();
    // Past the limit what still waits is dropped: the channel has closed.
    if (sink_->overflowed.load()) co_return ChannelEvent{};
    co_return std::move(*event);
  }

  void close() override { gst_webrtc_data_channel_close(channel_); }

  void limit_unread(std::uint64_t bytes) override { sink_->limit.store(bytes); }

  std::size_t max_message_size() const override {
    const auto link = link_.lock();
    const std::uint64_t size = link ? link->max_message_size.load() : mod::DEFAULT_MAX_MESSAGE_SIZE;
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX));
  }

  // What waits before the SCTP encoder and, where the association is watched, also what the
  // peer has not yet acknowledged (sctp_flight.h says why a sender must count that too).
  std::uint64_t buffered_amount() const override {
    {
      // Nothing more goes on a closed channel: a sender waiting for room stops at once.
      std::lock_guard lock(sink_->mutex);
      if (sink_->closed) return 0;
    }
    guint64 queued = 0;
    g_object_get(channel_, "buffered-amount", &queued, nullptr);
    if (!flight_ || !flight_->acknowledging()) return queued;
    const std::uint64_t acknowledged = flight_->acknowledged(stream_) - acknowledged_before_;
    const std::uint64_t handed = handed_.load();
    return std::max<std::uint64_t>(queued, handed > acknowledged ? handed - acknowledged : 0);
  }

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
  std::weak_ptr<Link> link_;
  std::shared_ptr<ChannelSink> sink_;
  std::optional<std::string> label_;
  QueueReceiver<ChannelEvent> events_;
  std::vector<gulong> handlers_;
  std::shared_ptr<SctpFlight> flight_;
  std::uint16_t stream_ = 0;
  std::uint64_t acknowledged_before_ = 0;
  std::atomic<std::uint64_t> handed_{0};  // message bytes handed to webrtcbin
};


// The element of webrtcbin that holds the other end of `pad_name` on the element `factory`
// inside webrtcbin (a data channel's sending or receiving bin), or null.
GstElement* peer_element(GstElement* webrtc, const char* factory, const std::string& pad_name) {
  GstRef<GstPad> pad = child_pad(webrtc, factory, pad_name.c_str());
  GstRef<GstPad> peer(pad ? gst_pad_get_peer(pad.get()) : nullptr);
  return peer ? gst_pad_get_parent_element(peer.get()) : nullptr;
}

void on_channel_end(GstWebRTCDataChannel*, gpointer data) {
  held<std::shared_ptr<ChannelLife>>(data)->end();
}

}  // namespace

void ChannelSink::push(ChannelEvent event) {
  std::lock_guard lock(mutex);
  if (closed) return;
  const std::uint64_t size = event.data.size();
  const std::uint64_t most = limit.load();
  if (most == 0 || unread.load() + size <= most) {
    unread += size;
    sender.try_put(std::move(event));
    return;
  }
  // The peer sends on while its earlier messages wait unread: closed rather than held. Closing
  // goes through the strand, as from the session's tasks: this is webrtcbin's own thread.
  overflowed = true;
  closed = true;
  sender.reset();
  const auto l = link.lock();
  if (!l) return;
  log_line("kanal okunmayan " + std::to_string(most >> 20) + " MiB'ı aştı; kapatıldı");
  asio::post(l->strand, [l, held = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel))] {
    if (!l->torn_down.load()) gst_webrtc_data_channel_close(held);
    g_object_unref(held);
  });
}

void ChannelSink::close() {
  std::lock_guard lock(mutex);
  if (closed) return;
  closed = true;
  sender.reset();
}

ChannelLife::ChannelLife(const std::shared_ptr<Link>& l, GstWebRTCDataChannel* channel)
    : link(l) {
  // webrtcbin 1.22 adds a bin for each direction of a channel and leaves both in the pipeline
  // after the channel has closed, the sending one with its streaming thread. They are found
  // through the SCTP elements' pads for the channel's stream, to which they are linked while the
  // channel is open.
  gint id = -1;
  g_object_get(channel, "id", &id, nullptr);
  if (id < 0 || l->torn_down.load() || l->webrtc == nullptr) return;
  GstElement* webrtc = l->webrtc;
  sending = peer_element(webrtc, "sctpenc", "sink_" + std::to_string(id));
  receiving = peer_element(webrtc, "sctpdec", "src_" + std::to_string(id));
}

ChannelLife::~ChannelLife() {
  if (sending) gst_object_unref(sending);
  if (receiving) gst_object_unref(receiving);
}

void ChannelLife::end() {
  if (ended.exchange(true)) return;
  auto l = link.lock();
  if (!l) return;
  if (counted) l->channel_closed();
  l->release_channel_elements(std::exchange(sending, nullptr), std::exchange(receiving, nullptr));
}

void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  auto link = held<WeakLink>(data).lock();
  if (!link) return;
  // Connected for the channel's whole life, whoever holds the channel, so the link hears its end
  // and lets go of its elements even when nothing serves it.
  auto life = std::make_shared<ChannelLife>(link, channel);
  const bool admitted = link->admit_channel();
  life->counted = admitted;
  g_signal_connect_data(channel, "on-close", G_CALLBACK(on_channel_end), hold(life),
                        release_closure<std::shared_ptr<ChannelLife>>, GConnectFlags{});
  if (!admitted) {
    log_line("açık kanal sınırı dolu; yeni kanal kapatıldı");
    gst_webrtc_data_channel_close(channel);
    return;
  }
  auto [sender, receiver] = make_bounded_queue<ChannelEvent>(SIZE_MAX);
  auto sink = std::make_shared<ChannelSink>(channel);
  sink->sender = std::move(sender);
  sink->link = link;
  link->channel_opened(sink);
  auto wrapper =
      std::make_shared<GstDataChannel>(channel, sink, std::move(receiver), link->sctp_flight());
  // A channel that closed before its handlers were connected still ends.
  GstWebRTCDataChannelState ready{};
  g_object_get(channel, "ready-state", &ready, nullptr);
  if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) {
    sink->close();
    life->end();
  }
  asio::post(link->strand, [events = link->events, wrapper = std::move(wrapper)]() mutable {
    events->on_data_channel(std::move(wrapper));
  });
}

}  // namespace bz::webrtc
