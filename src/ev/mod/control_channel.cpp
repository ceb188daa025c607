#include "ev/mod/control_channel.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/cizim/stroke.h"
#include "ev/mod/bitrate_rule.h"
#include "ev/mod/chat.h"
#include "ev/mod/control_classify.h"
#include "ev/mod/control_fields.h"
#include "ev/mod/screen_blanking.h"
#include "ev/mod/status_setters.h"
#include "ortak/json.h"
#include "ortak/process_mode.h"
#include "ortak/runtime.h"
#include "ortak/utf8.h"

namespace bz::mod {
namespace {

// What one dispatcher works with; lives in its frame until the channel closes.
struct Control {
  std::shared_ptr<DataChannel> channel;
  std::shared_ptr<PeerLinkState> link;
  ControlTools tools;
  giris::InputSender input;

  SupportSession& session() const { return *link->session; }
};

// The parsed payload, or null when it is no JSON value.
Json parsed_or_null(std::string_view payload) {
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

void on_kalite(Control& c, std::string_view payload) {
  const Result<Json> message = parse_json(payload);
  if (!message) return;
  PeerLinkState& link = *c.link;
  const auto band = band_for_area(*link.capture_area, link.picture_mode->load());
  // Read and write are two accesses: the dispatcher is the only writer.
  link.target_bitrate->store(
      bitrate_after_loss(link.target_bitrate->load(), loss_field(*message), band));
}

void on_kip(Control& c, std::string_view payload) {
  const Result<Json> message = parse_json(payload);
  if (!message) return;
  PeerLinkState& link = *c.link;
  const std::uint8_t mode = picture_mode_field(*message);
  link.picture_mode->store(mode);
  const auto band = band_for_area(*link.capture_area, mode);
  link.target_bitrate->store(cekirdek::clamp_to_band(link.target_bitrate->load(), band));
}

void on_ekran(Control& c, std::string_view payload) {
  const Result<Json> message = parse_json(payload);
  if (!message) return;
  if (const auto screen = screen_field(*message)) c.link->selected_screen->store(*screen);
}

void on_sohbet(Control& c, std::string_view payload) {
  const Result<Json> message = parse_json(payload);
  if (!message) return;
  const std::optional<std::string> text = text_field(*message);
  if (!text) return;
  const std::string_view line = utf8::trim_white_space(*text);
  if (!line.empty()) add_incoming_chat(c.session(), line);
}

asio::awaitable<void> on_pano(Control& c, std::string_view payload) {
  const Result<Json> message = parse_json(payload);
  if (!message) co_return;
  std::optional<std::string> text = text_field(*message);
  if (!text) co_return;
  auto work = [set = c.tools.set_clipboard_from_remote, received = c.link->received_clipboard_text,
               clip = std::move(*text)]() mutable {
    try {
      set(std::move(received), std::move(clip));
    } catch (const std::exception&) {
      // Its outcome is not used.
    }
  };
  co_await run_blocking(std::move(work));
}

asio::awaitable<void> on_pano_dosya_koy(Control& c, std::string_view payload) {
  // An unparseable payload is an empty list, which is still answered.
  auto work = [put = c.tools.put_files_on_clipboard, session = c.link->session,
               names = file_names_field(parsed_or_null(payload))]() mutable {
    try {
      return put(std::move(names), std::move(session));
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

void on_ses(Control& c, std::string_view payload) {
  const Result<Json> message = parse_json(payload);
  if (!message) return;
  c.link->audio_enabled->store(audio_field(*message));
}

// Only the agent restarts the computer, and not once the user has switched the technician's
// input off: a restart is at least as strong as a lock.
void on_yeniden(Control& c) {
  if (!agent_mode() || c.session().input_disabled.load() != 0) return;
  c.tools.start_process(restart_command());
}

void on_drawing(Control& c, std::string_view payload) {
  const Json message = parsed_or_null(payload);
  const std::string type = json_text(message, "t");
  auto access = c.link->drawing_slot->lock();
  std::optional<cizim::DrawingSender>& overlay = *access;
  if (type == "ciz") {
    if (std::optional<cizim::Stroke> stroke = cizim::parse_stroke(message)) {
      if (!overlay) {
        auto [sender, receiver] = cizim::make_drawing_channel();
        c.tools.start_drawing_overlay(std::move(receiver), c.link->capture_area);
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
  set_drawing_flag(c.session(), overlay.has_value());
}

void on_mikrofon(Control& c, std::string_view payload) {
  set_microphone_flag(c.session(), switched_on_field(parsed_or_null(payload)));
}

asio::awaitable<void> on_kayit(Control& c, std::string_view payload) {
  const bool on = switched_on_field(parsed_or_null(payload));
  set_recording_flag(c.session(), on);
  Json reply = Json::object();
  reply["acik"] = on;
  reply["t"] = "kayit";
  co_await send_reply(c, reply);
}

asio::awaitable<void> on_karart(Control& c, std::string_view payload) {
  const bool on = switched_on_field(parsed_or_null(payload));
  auto blanking = set_screen_blanking(c.link->session, on, c.tools.host);
  const Json reply = co_await std::move(blanking);
  co_await send_reply(c, reply);
}

void on_bitince_kilit(Control& c, std::string_view payload) {
  const Result<Json> message = parse_json(payload);
  if (!message) return;
  if (const auto mode = lock_mode_field(*message)) c.session().lock_after_session.store(*mode);
}

Json kilitle_reply(const Result<void>& locked) {
  Json reply = Json::object();
  if (!locked) reply["hata"] = locked.error();
  reply["t"] = "kilitle";
  reply["tamam"] = locked.ok();
  return reply;
}

asio::awaitable<void> on_kilitle(Control& c) {
  if (c.session().input_disabled.load() != 0) {
    const Json refusal = kilitle_reply(fail(std::string(TEXT_INPUT_SWITCHED_OFF)));
    co_await send_reply(c, refusal);
    co_return;
  }
  auto work = [host = c.tools.host]() -> Result<void> {
    try {
      return host->lock_workstation();
    } catch (const std::exception&) {
      return fail(std::string(TEXT_LOCK_FAILED));
    }
  };
  const Result<void> locked = co_await run_blocking(std::move(work));
  const Json reply = kilitle_reply(locked);
  co_await send_reply(c, reply);
}

asio::awaitable<void> on_sas(Control& c) {
  auto work = [host = c.tools.host] {
    try {
      host->request_secure_attention();  // its outcome is not used
    } catch (const std::exception&) {
    }
  };
  co_await run_blocking(std::move(work));
}

asio::awaitable<void> handle_message(Control& c, std::string payload) {
  const ControlKind kind = classify_control_payload(
      payload, c.session().clipboard_disabled.load() != 0, c.session().input_disabled.load() != 0);
  switch (kind) {
    case ControlKind::PING:
      // The same payload back; a payload that is no valid UTF-8 cannot be a text message.
      if (!utf8::is_valid(payload)) payload.clear();
      co_await send_text(c, std::move(payload));
      break;
    case ControlKind::KALITE:
      on_kalite(c, payload);
      break;
    case ControlKind::KIP:
      on_kip(c, payload);
      break;
    case ControlKind::EKRAN:
      on_ekran(c, payload);
      break;
    case ControlKind::SOHBET:
      on_sohbet(c, payload);
      break;
    case ControlKind::PANO:
      co_await on_pano(c, payload);
      break;
    case ControlKind::PANO_DOSYA_KOY:
      co_await on_pano_dosya_koy(c, payload);
      break;
    case ControlKind::SES:
      on_ses(c, payload);
      break;
    case ControlKind::YENIDEN:
      on_yeniden(c);
      break;
    case ControlKind::DRAWING:
      on_drawing(c, payload);
      break;
    case ControlKind::MIKROFON:
      on_mikrofon(c, payload);
      break;
    case ControlKind::KAYIT:
      co_await on_kayit(c, payload);
      break;
    case ControlKind::KARART:
      co_await on_karart(c, payload);
      break;
    case ControlKind::BITINCE_KILIT:
      on_bitince_kilit(c, payload);
      break;
    case ControlKind::KILITLE:
      co_await on_kilitle(c);
      break;
    case ControlKind::SAS:
      co_await on_sas(c);
      break;
    case ControlKind::INPUT:
      // A full channel (a stalled input thread) or an ended one drops the payload.
      c.input.try_send(std::move(payload));
      break;
    case ControlKind::DROPPED:
      break;
  }
}

}  // namespace

asio::awaitable<void> control_channel_dispatcher(std::shared_ptr<DataChannel> channel,
                                                 std::shared_ptr<PeerLinkState> link,
                                                 ControlTools tools) {
  auto [input, injector_end] = giris::make_input_channel();
  tools.start_input(std::move(injector_end), link->capture_area);
  Control c{std::move(channel), std::move(link), std::move(tools), std::move(input)};
  for (;;) {
    ChannelEvent event = co_await c.channel->next_event();
    if (event.kind == ChannelEvent::Kind::CLOSED) break;
    // Text and binary messages alike.
    co_await handle_message(c, std::move(event.data));
  }
}

ChannelRoutes::ChannelTask control_channel_route(ControlTools tools) {
  return [tools = std::move(tools)](std::shared_ptr<DataChannel> channel,
                                    std::shared_ptr<PeerLinkState> link) {
    return control_channel_dispatcher(std::move(channel), std::move(link), tools);
  };
}

}  // namespace bz::mod
