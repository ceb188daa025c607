#include "ev/webrtc/data_channel_gst.h"

#include <asio/post.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/link_gst.h"

namespace bz::webrtc {
namespace {

using mod::ChannelEvent;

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

}  // namespace

void ChannelSink::push(ChannelEvent event) {
  std::lock_guard lock(mutex);
  if (!closed) sender.try_put(std::move(event));
}

void ChannelSink::close() {
  {
    std::lock_guard lock(mutex);
    if (closed) return;
    closed = true;
    sender.reset();
  }
  if (auto l = link.lock()) l->channel_closed();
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

}  // namespace bz::webrtc
