#include "ev/denetim/control_channel.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/cizim/stroke.h"
#include "ev/denetim/bitrate_rule.h"
#include "ev/denetim/control_classify.h"
#include "ev/denetim/control_fields.h"
#include "ev/giris/input_post.h"
#include "ev/masaustu/session_lock.h"
#include "ortak/json.h"
#include "ortak/one_permit_signal.h"
#include "ortak/process_mode.h"
#include "ortak/runtime.h"
#include "ortak/utf8.h"

namespace bz::denetim {
namespace {

using kanal::ChannelEvent;
using kanal::DataChannel;

using namespace asio::experimental::awaitable_operators;

// The channel's "kilitle" requests waiting for the lock task, and the end of the channel.
struct LockRequests {
  std::mutex mutex;
  unsigned waiting = 0;
  bool channel_ended = false;
  OnePermitSignal wake;

  void add() {
    {
      std::lock_guard lock(mutex);
      ++waiting;
    }
    wake.signal();
  }
  void end() {
    {
      std::lock_guard lock(mutex);
      channel_ended = true;
    }
    wake.signal();
  }
};

// What one server works with; lives in its frame until the channel closes. The reader and the
// lock task share it: the reader alone posts to `input` (the connection may ask it to let go of
// what is held), the lock task takes what `locks` holds.
struct Control {
  std::shared_ptr<DataChannel> channel;
  std::shared_ptr<kanal::ControlSession> session;
  ConnectionValues connection;
  ControlTools tools;
  std::shared_ptr<giris::InputPost> input;
  LockRequests locks;
};

// A control message as its handler gets it: parsed once, null when the payload is no JSON value.
// Every control payload starts with '{"t":', so a parsed one is always an object.
Json parse_control_message(std::string_view payload) {
  Result<Json> parsed = parse_json(payload);
  return parsed ? std::move(*parsed) : Json();
}

// A reply that cannot be sent is dropped.
asio::awaitable<void> send_text(Control& c, std::string text) {
  auto send = c.channel->send_text(std::move(text));
  const Result<void> sent = co_await std::move(send);
  (void)sent;
}

asio::awaitable<void> send_reply(Control& c, const Json& reply) {
  std::string text = dump_json(reply);
  co_await send_text(c, std::move(text));
}

void on_quality(Control& c, const Json& message) {
  if (message.is_null()) return;
  baglanti::ConnectionSettings& settings = *c.connection.settings;
  const auto band = band_for_area(settings.area, settings.picture_mode.load());
  // Read and write are two accesses: the channel's server is the only writer.
  settings.target_bitrate.store(
      bitrate_after_loss(settings.target_bitrate.load(), loss_field(message), band));
}

void on_picture_mode(Control& c, const Json& message) {
  if (message.is_null()) return;
  const std::uint8_t mode = picture_mode_field(message);
  baglanti::ConnectionSettings& settings = *c.connection.settings;
  settings.picture_mode.store(mode);
  const auto band = band_for_area(settings.area, mode);
  settings.target_bitrate.store(cekirdek::clamp_to_band(settings.target_bitrate.load(), band));
}

void on_screen(Control& c, const Json& message) {
  if (message.is_null()) return;
  if (const auto screen = screen_field(message)) c.connection.settings->selected_screen.store(*screen);
}

void on_chat(Control& c, const Json& message) {
  if (message.is_null()) return;
  const std::optional<std::string> text = text_field(message);
  if (text) c.session->chat_received(*text);
}

asio::awaitable<void> on_clipboard(Control& c, const Json& message) {
  if (message.is_null()) co_return;
  std::optional<std::string> text = text_field(message);
  if (!text) co_return;
  auto work = [set = c.tools.set_clipboard_from_remote, received = c.connection.received_clipboard_text,
               clip = std::move(*text)]() mutable {
    try {
      set(std::move(received), std::move(clip));
    } catch (const std::exception&) {
      // Its outcome is not used.
    }
  };
  co_await run_blocking(std::move(work));
}

asio::awaitable<void> on_clipboard_files(Control& c, const Json& message) {
  // An unparseable payload is an empty list, which is still answered.
  auto work = [put = c.tools.put_files_on_clipboard, report = c.session->clipboard_report(),
               names = file_names_field(message)]() mutable {
    try {
      return put(std::move(names), std::move(report));
    } catch (const std::exception&) {
      return false;
    }
  };
  const bool done = co_await run_blocking(std::move(work));
  Json reply = Json::object();
  reply["t"] = "pano_dosya_koy";
  reply["tamam"] = done;
  co_await send_reply(c, reply);
}

void on_audio(Control& c, const Json& message) {
  if (message.is_null()) return;
  c.connection.audio_enabled->store(audio_field(message));
}

// Only the agent restarts the computer, and not once the user has switched the technician's
// input off: a restart is at least as strong as a lock.
void on_restart(Control& c) {
  if (!agent_mode() || c.session->input_switched_off()) return;
  c.tools.start_process(restart_command());
}

void on_drawing(Control& c, const Json& message) {
  const std::string type = json_text(message, "t");
  auto access = c.connection.drawing_slot->lock();
  std::optional<cizim::DrawingSender>& overlay = *access;
  if (type == "ciz") {
    if (std::optional<cizim::Stroke> stroke = cizim::parse_stroke(message)) {
      if (!overlay) {
        auto [sender, receiver] = cizim::make_drawing_channel();
        c.tools.start_drawing_overlay(std::move(receiver),
                                      baglanti::capture_area_of(c.connection.settings));
        overlay.emplace(std::move(sender));
      }
      // An overlay that has ended is forgotten, so the next stroke starts a new one.
      if (!overlay->try_send(std::move(*stroke))) overlay.reset();
    }
  } else if (type == "ciz_sil") {
    if (overlay) overlay->try_send(cizim::ClearDrawing{});
  } else if (type == "ciz_kapat") {
    overlay.reset();
  }
  // Still under the slot's lock: slot first, then the status.
  c.session->drawing_shown(overlay.has_value());
}

void on_microphone(Control& c, const Json& message) {
  c.session->microphone_switched(switched_on_field(message));
}

asio::awaitable<void> on_recording(Control& c, const Json& message) {
  const bool on = switched_on_field(message);
  c.session->recording_switched(on);
  Json reply = Json::object();
  reply["acik"] = on;
  reply["t"] = "kayit";
  co_await send_reply(c, reply);
}

asio::awaitable<void> on_blanking(Control& c, const Json& message) {
  const bool on = switched_on_field(message);
  auto blanking = c.session->switch_blanking(on);
  const Json reply = co_await std::move(blanking);
  co_await send_reply(c, reply);
}

void on_lock_after_session(Control& c, const Json& message) {
  if (message.is_null()) return;
  if (const auto mode = lock_mode_field(message)) c.session->lock_after_session_chosen(*mode);
}

Json lock_reply(const Result<void>& locked) {
  Json reply = Json::object();
  if (!locked) reply["hata"] = locked.error();
  reply["t"] = "kilitle";
  reply["tamam"] = locked.ok();
  return reply;
}

// Locking waits until the lock has taken (up to seconds in the agent), so it is handed to the
// channel's lock task and the messages behind it are read and carried out meanwhile; with input
// switched off the refusal is answered at once.
asio::awaitable<void> on_lock(Control& c) {
  if (c.session->input_switched_off()) {
    const Json refusal = lock_reply(fail(std::string(TEXT_INPUT_SWITCHED_OFF)));
    co_await send_reply(c, refusal);
    co_return;
  }
  c.locks.add();
}

// The channel's lock task: carries out its "kilitle" requests one after another, each answered
// when its lock is done, until the channel has ended and nothing waits.
asio::awaitable<void> serve_locks(Control& c) {
  for (;;) {
    bool take = false;
    {
      std::lock_guard lock(c.locks.mutex);
      if (c.locks.waiting > 0) {
        --c.locks.waiting;
        take = true;
      } else if (c.locks.channel_ended) {
        co_return;
      }
    }
    if (!take) {
      co_await c.locks.wake.wait();
      continue;
    }
    auto work = [lock_workstation = c.tools.lock_workstation]() -> Result<void> {
      try {
        return lock_workstation();
      } catch (const std::exception&) {
        return fail(std::string(masaustu::TEXT_LOCK_FAILED));
      }
    };
    const Result<void> locked = co_await run_blocking(std::move(work));
    const Json reply = lock_reply(locked);
    co_await send_reply(c, reply);
  }
}

asio::awaitable<void> on_secure_attention(Control& c) {
  auto work = [request = c.tools.request_secure_attention] {
    try {
      request();
    } catch (const std::exception&) {
    }
  };
  co_await run_blocking(std::move(work));
}

// The control channel's own messages are parsed here, once; pings and input events are passed on
// as they came.
asio::awaitable<void> handle_message(Control& c, std::string payload) {
  const ControlKind kind = classify_control_payload(payload, c.session->clipboard_switched_off(),
                                                    c.session->input_switched_off());
  const bool own_message =
      kind != ControlKind::PING && kind != ControlKind::INPUT && kind != ControlKind::DROPPED;
  const Json message = own_message ? parse_control_message(payload) : Json();
  switch (kind) {
    case ControlKind::PING:
      // The same payload back; a payload that is no valid UTF-8 cannot be a text message.
      if (!utf8::is_valid(payload)) payload.clear();
      co_await send_text(c, std::move(payload));
      break;
    case ControlKind::QUALITY:
      on_quality(c, message);
      break;
    case ControlKind::PICTURE_MODE:
      on_picture_mode(c, message);
      break;
    case ControlKind::SCREEN:
      on_screen(c, message);
      break;
    case ControlKind::CHAT:
      on_chat(c, message);
      break;
    case ControlKind::CLIPBOARD:
      co_await on_clipboard(c, message);
      break;
    case ControlKind::CLIPBOARD_FILES:
      co_await on_clipboard_files(c, message);
      break;
    case ControlKind::AUDIO:
      on_audio(c, message);
      break;
    case ControlKind::RESTART:
      on_restart(c);
      break;
    case ControlKind::DRAWING:
      on_drawing(c, message);
      break;
    case ControlKind::MICROPHONE:
      on_microphone(c, message);
      break;
    case ControlKind::RECORDING:
      co_await on_recording(c, message);
      break;
    case ControlKind::BLANKING:
      co_await on_blanking(c, message);
      break;
    case ControlKind::LOCK_AFTER_SESSION:
      on_lock_after_session(c, message);
      break;
    case ControlKind::LOCK:
      co_await on_lock(c);
      break;
    case ControlKind::SECURE_ATTENTION:
      co_await on_secure_attention(c);
      break;
    case ControlKind::INPUT:
      // A full channel (a stalled input thread) or an ended one drops the payload.
      c.input->post(std::move(payload));
      break;
    case ControlKind::DROPPED:
      break;
  }
}

// Reads the channel's events until it closes; then the input thread's channel is dropped and the
// lock task told that no more requests come.
asio::awaitable<void> read_messages(Control& c) {
  for (;;) {
    ChannelEvent event = co_await c.channel->next_event();
    if (event.kind == ChannelEvent::Kind::CLOSED) break;
    // Text and binary messages alike.
    co_await handle_message(c, std::move(event.data));
  }
  c.input->close();
  c.locks.end();
}

}  // namespace

asio::awaitable<void> control_channel_server(std::shared_ptr<DataChannel> channel,
                                             std::shared_ptr<kanal::ControlSession> session,
                                             ConnectionValues connection, ControlTools tools) {
  auto [sender, injector_end] = giris::make_input_channel();
  tools.start_input(std::move(injector_end), baglanti::capture_area_of(connection.settings));
  auto input = std::make_shared<giris::InputPost>(std::move(sender));
  if (connection.held_input) connection.held_input->add(input);
  Control c{std::move(channel), std::move(session), std::move(connection), std::move(tools),
            std::move(input), {}};
  // The server ends once the channel has closed and the last lock request is answered.
  auto both = read_messages(c) && serve_locks(c);
  co_await std::move(both);
}

}  // namespace bz::denetim
