#include "ev/mod/connected_phase.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ev/mod/end_texts.h"
#include "ev/mod/host_messages.h"
#include "ev/mod/worker_reports.h"
#include "ortak/clock.h"
#include "ortak/detached_thread.h"
#include "ortak/runtime.h"

namespace bz::mod {

namespace {

constexpr std::string_view TEXT_NO_CAPTURE = "Ekran yakalanamadı.";
// How long a capture failure's reason waits for the control channel, and then for its message to
// leave, before the connection is closed.
constexpr Duration END_NOTICE_CHANNEL_WAIT = std::chrono::seconds(5);
constexpr Duration END_NOTICE_SEND_WAIT = std::chrono::seconds(2);
constexpr Duration END_NOTICE_POLL = std::chrono::milliseconds(50);

// The per-phase objects the loop shares with the workers it started.
struct PhaseObjects {
  std::shared_ptr<cekirdek::CursorSlot> cursor;
  std::shared_ptr<cekirdek::ScreenListSlot> screen_list;
  std::shared_ptr<cekirdek::CaptureFailureSlot> capture_failure;
  std::shared_ptr<ClipboardTextOutbox> clipboard_text;
  std::shared_ptr<std::atomic<bool>> stop;  // the worker stop flag
};

// The end of a phase that cannot start: nothing negotiated for the video sender.
std::optional<ConnectedEnd> read_video_sender(const LocalTrack& video) {
  const auto parameters = video.sender_parameters();
  if (!parameters.ok()) return ConnectedEnd{parameters.error(), false, true};
  if (!parameters->payload_type) return ConnectedEnd{"kodek yok", false, true};
  if (!parameters->ssrc) return ConnectedEnd{"ssrc yok", false, true};
  return std::nullopt;
}

// Whether the audio sender has what a sample needs; a failure to read it counts as no codec.
bool sends_sound(const LocalTrack& audio) {
  const auto parameters = audio.sender_parameters();
  return parameters.ok() && parameters->payload_type && parameters->ssrc;
}

void start_sound(const ConnectedPhaseArgs& args, std::shared_ptr<std::atomic<bool>> stop) {
  const std::shared_ptr<SupportSession>& session = args.link->session;
  session->status.lock()->ses.clear();
  auto [packets, receiver] = ses::make_audio_packet_queue();
  if (args.workers.start_system_audio) {
    args.workers.start_system_audio(
        SystemAudioHandles{std::move(packets), std::move(stop), args.link->audio_enabled,
                           std::make_shared<SessionWorkerReports>(session)});
  }
  asio::co_spawn(asio::make_strand(args.task_executor),
                 sample_pump(std::move(receiver), args.audio, session, args.workers.audio_levels),
                 asio::detached);
}

// Starts the clipboard watcher, the capture thread and, when the audio sender can send, the
// sound workers; returns what the frame loop shares with them.
PhaseObjects start_workers(const ConnectedPhaseArgs& args, cekirdek::VideoFrameSender frames) {
  PeerLinkState& link = *args.link;
  cekirdek::CaptureHandles handles = cekirdek::make_capture_handles(
      std::move(frames), std::make_shared<SessionWorkerReports>(link.session));
  handles.settings = link.settings;
  handles.encoders = link.session->encoders;
  PhaseObjects objects{
      .cursor = handles.cursor,
      .screen_list = handles.screen_list,
      .capture_failure = handles.failure,
      .clipboard_text = std::make_shared<ClipboardTextOutbox>(),
      .stop = handles.stop,
  };

  if (args.workers.start_clipboard_watcher) {
    args.workers.start_clipboard_watcher(ClipboardWatcherHandles{
        objects.stop, objects.clipboard_text, link.received_clipboard_text, link.session});
  }
  args.video->set_key_frame_request(handles.key_frame_request);
  if (args.workers.start_capture) {
    args.workers.start_capture(std::move(handles));
  } else {
    handles.frames.reset();  // no capture: the queue is closed and the phase ends at once
  }
  if (sends_sound(*args.audio)) start_sound(args, objects.stop);
  return objects;
}

// What "bilgi" reports that takes a look at the system (the agent's printer queue, whether the
// local screen can be blanked). The looks run beside the frame loop: the capture thread gives up
// when its queue stays full for seconds, and on a loaded machine "lpstat" alone can take that long.
struct CapabilityProbes {
  std::atomic<bool> done{false};  // the members below are written before it is set
  bool printer = false;
  std::optional<std::string> blanking_unavailable;
};

// Each look that is given (none: not asked in this session).
asio::awaitable<void> probe_capabilities(std::function<bool()> printer_exists,
                                         std::function<std::optional<std::string>()> blanking,
                                         std::shared_ptr<CapabilityProbes> probes) {
  if (printer_exists) {
    auto work = [printer_exists] { return printer_exists(); };
    probes->printer = co_await run_blocking(std::move(work));
  }
  if (blanking) {
    auto work = [blanking] { return blanking(); };
    probes->blanking_unavailable = co_await run_blocking(std::move(work));
  }
  probes->done.store(true, std::memory_order_release);
}

// One text on the control channel; false when the channel did not take it.
asio::awaitable<bool> send(DataChannel& channel, std::string text) {
  auto sending = channel.send_text(std::move(text));
  const Result<void> sent = co_await std::move(sending);
  co_return sent.ok();
}

class FrameLoop final {
 public:
  FrameLoop(const ConnectedPhaseArgs& args, PhaseObjects objects,
            cekirdek::VideoFrameReceiver frames)
      : args_(args),
        link_(*args.link),
        session_(*args.link->session),
        objects_(std::move(objects)),
        frames_(std::move(frames)) {}

  asio::awaitable<ConnectedEnd> run() {
    if (args_.agent || args_.device_request_mode) {
      asio::co_spawn(
          args_.task_executor,
          probe_capabilities(
              args_.agent ? args_.workers.printer_exists : nullptr,
              args_.device_request_mode ? args_.workers.blanking_unavailable : nullptr, probes_),
          asio::detached);
    } else {
      probes_->done.store(true, std::memory_order_release);  // nothing to look at
    }
    for (;;) {
      if (auto end = end_before_frame()) co_return std::move(*end);
      auto frame = co_await frames_.take();
      if (!frame) co_return co_await capture_ended();
      if (!args_.video->write_sample(*frame, VIDEO_SAMPLE_DURATION).ok()) {
        link_.mark_lost(TEXT_WHY_SAMPLE_REFUSED);
        co_return ConnectedEnd{std::string(TEXT_LOST), true};
      }
      co_await send_host_messages();
    }
  }

 private:
  std::optional<ConnectedEnd> end_before_frame() {
    if (session_.stop_requested.load()) {
      return ConnectedEnd{
          std::string(session_.unknown_person.load() ? TEXT_STOPPED_REPORTED : TEXT_STOPPED)};
    }
    if (auto reason = *args_.end_reason->lock()) return ConnectedEnd{std::move(*reason)};
    if (link_.closed.load()) return ConnectedEnd{std::string(TEXT_LOST), true};
    return std::nullopt;
  }

  // The capture thread has gone. When it said why (the screen could not be shared, the encoder
  // refused the picture, the user's desktop could not be reached), that reason ends the session
  // on both sides: the technician is told on the control channel before the connection closes,
  // so their page does not read the end as the other side hanging up.
  asio::awaitable<ConnectedEnd> capture_ended() {
    auto why = std::exchange(*objects_.capture_failure->lock(), std::nullopt);
    if (!why) co_return ConnectedEnd{std::string(TEXT_NO_CAPTURE)};
    if (args_.log) args_.log(*why);
    co_await tell_technician(*why);
    co_return ConnectedEnd{std::move(*why)};
  }

  // A capture that fails at once can end before the technician's control channel has opened:
  // it is waited for a while. The message is then given time to leave before the connection
  // is closed.
  asio::awaitable<void> tell_technician(const std::string& why) {
    std::shared_ptr<DataChannel> channel;
    for (Duration waited{};; waited += END_NOTICE_POLL) {
      channel = *link_.control_channel.lock();
      if (channel || waited >= END_NOTICE_CHANNEL_WAIT || link_.closed.load() ||
          session_.stop_requested.load()) {
        break;
      }
      co_await async_sleep(END_NOTICE_POLL);
    }
    if (!channel || !co_await send(*channel, end_message(why))) co_return;
    for (Duration waited{}; channel->buffered_amount() > 0 && waited < END_NOTICE_SEND_WAIT;
         waited += END_NOTICE_POLL) {
      co_await async_sleep(END_NOTICE_POLL);
    }
  }

  bool clipboard_disabled() const { return session_.clipboard_disabled.load() != 0; }

  // The host's messages after one frame, in a fixed order (a changed cursor first, then "bilgi"
  // once its probes are done and until it is out); each send is awaited before the next.
  asio::awaitable<void> send_host_messages() {
    const std::shared_ptr<DataChannel> channel = *link_.control_channel.lock();
    co_await send_cursor(channel.get());
    if (channel && !capabilities_sent_ && probes_->done.load(std::memory_order_acquire)) {
      capabilities_sent_ = co_await send(*channel, capabilities_text());
    }
    if (channel) {
      co_await send_screen_list(*channel);
      co_await send_chat(*channel);
      co_await send_permissions(*channel);
    }
    co_await send_clipboard_message(channel.get());
    co_await send_clipboard_text(channel.get());
  }

  std::string capabilities_text() const {
    return capabilities_message(
        Capabilities{.agent = args_.agent,
                     .device_request_mode = args_.device_request_mode,
                     .printer = probes_->printer,
                     .blanking_unavailable = probes_->blanking_unavailable});
  }

  // A changed cursor counts as sent at once: a failed send, or one without a channel, is not
  // repeated.
  asio::awaitable<void> send_cursor(DataChannel* channel) {
    const std::optional<cekirdek::CursorState> cursor = *objects_.cursor->lock();
    if (!cursor || cursor == last_cursor_) co_return;
    last_cursor_ = cursor;
    if (channel == nullptr) co_return;
    if (co_await send(*channel, cursor_message(*cursor))) ++session_.status.lock()->giden_imlec;
  }

  // A list that could not be sent goes back for the next frame, unless the capture thread has
  // written a newer one meanwhile: the technician must not get the older one after it.
  asio::awaitable<void> send_screen_list(DataChannel& channel) {
    std::optional<std::string> list = std::exchange(*objects_.screen_list->lock(), std::nullopt);
    if (!list) co_return;
    if (co_await send(channel, *list)) co_return;
    auto slot = objects_.screen_list->lock();
    if (!slot->has_value()) *slot = std::move(list);
  }

  // A line the channel does not take stays queued with the lines after it, ahead of lines typed
  // meanwhile, so the chat reaches the technician whole and in order on a later frame.
  asio::awaitable<void> send_chat(DataChannel& channel) {
    std::vector<std::string> lines = std::exchange(*session_.chat_outbox.lock(), {});
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (co_await send(channel, chat_line_message(lines[i]))) continue;
      auto outbox = session_.chat_outbox.lock();
      outbox->insert(outbox->begin(), std::make_move_iterator(lines.begin() + i),
                     std::make_move_iterator(lines.end()));
      co_return;
    }
  }

  // Only once "bilgi" is out, and only when the pair differs from the last one sent (compared at
  // each frame, so a switch off and on between two frames sends nothing).
  asio::awaitable<void> send_permissions(DataChannel& channel) {
    if (!capabilities_sent_) co_return;
    const Permissions now{session_.input_disabled.load() != 0, clipboard_disabled()};
    if (last_permissions_ == now) co_return;
    if (co_await send(channel, permissions_message(now.input_disabled, now.clipboard_disabled))) {
      last_permissions_ = now;
    }
  }

  // Taken on every frame; dropped while sharing is off, without a channel or when not taken.
  asio::awaitable<void> send_clipboard_message(DataChannel* channel) {
    std::optional<Json> message = std::exchange(*session_.clipboard_outbox.lock(), std::nullopt);
    if (!message || clipboard_disabled() || channel == nullptr) co_return;
    co_await send(*channel, dump_json(*message));
  }

  asio::awaitable<void> send_clipboard_text(DataChannel* channel) {
    std::optional<std::string> text = std::exchange(*objects_.clipboard_text->lock(), std::nullopt);
    if (!text || clipboard_disabled() || channel == nullptr) co_return;
    if (co_await send(*channel, clipboard_text_message(*text))) {
      ++session_.status.lock()->giden_pano;
    }
  }

  struct Permissions {
    bool input_disabled = false;
    bool clipboard_disabled = false;
    bool operator==(const Permissions&) const = default;
  };

  const ConnectedPhaseArgs& args_;
  PeerLinkState& link_;
  SupportSession& session_;
  PhaseObjects objects_;
  cekirdek::VideoFrameReceiver frames_;

  std::optional<cekirdek::CursorState> last_cursor_;
  bool capabilities_sent_ = false;
  std::optional<Permissions> last_permissions_;
  // Asked once per phase: the printer in agent mode, the blanking in unattended sessions.
  std::shared_ptr<CapabilityProbes> probes_ = std::make_shared<CapabilityProbes>();
};

}  // namespace

asio::awaitable<ConnectedEnd> run_connected_phase(ConnectedPhaseArgs args) {
  if (auto failed = read_video_sender(*args.video)) co_return std::move(*failed);
  auto [sender, frames] = cekirdek::make_video_frame_queue();
  PhaseObjects objects = start_workers(args, std::move(sender));
  const std::shared_ptr<std::atomic<bool>> stop = objects.stop;
  FrameLoop loop(args, std::move(objects), std::move(frames));
  ConnectedEnd end = co_await loop.run();
  stop->store(true);
  co_return end;
}

}  // namespace bz::mod
