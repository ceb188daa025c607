#include "ev/mod/host_session.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>

#include <exception>
#include <string_view>
#include <utility>
#include <variant>

#include "ev/cihaz/api_client.h"
#include "ev/mod/end_texts.h"
#include "ev/mod/invitation_slot.h"
#include "ev/mod/screen_blanking.h"
#include "ev/mod/session_api.h"
#include "ev/mod/session_rules.h"
#include "ev/mod/status_setters.h"
#include "ortak/clock.h"
#include "ortak/fatal.h"
#include "ortak/runtime.h"
#include "ortak/utf8.h"

namespace bz::mod {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view TEXT_INVALID_REPLY = "Sunucu yanıtı geçersiz.";
constexpr std::string_view TEXT_ID_EXPIRED = "Kimliğin süresi doldu. Yeniden başlatın.";
constexpr std::string_view TEXT_SESSION_ENDED = "Destek oturumu kapandı.";
constexpr std::string_view TEXT_SESSION_CLOSED = "Destek oturumu kapatıldı.";
constexpr std::string_view TEXT_NOBODY_CAME = "Bağlanan taraf gelmedi.";
constexpr std::string_view TEXT_REFUSED = "Bağlantı isteğini reddettiniz.";
constexpr std::string_view TEXT_NOT_ANSWERED =
    "Bağlantı isteğine 30 saniye içinde yanıt verilmediği için reddedildi.";

// The session's state as the long-poll reports it to the server ("durum") and reads it back.
constexpr std::string_view STATE_WAITING = "bekliyor";
constexpr std::string_view STATE_CONNECTED = "bagli";
constexpr std::string_view STATE_EXPIRED = "sure-doldu";
constexpr std::size_t MAX_INVITER_CHARS = 80;

using EndText = std::optional<std::string>;  // nothing: the session goes on

// The run state of one session while it waits for the technician's offer.
struct WaitingState {
  bool device_request_mode = false;
  std::string session_key;
  std::string report;  // "durum" of the next long-poll
  WaitingMessages messages;
  bool invitation_connection = false;
  std::optional<std::string> tried_code;  // the invitation code this session sent last
  Instant waiting_start;
  bool last_poll_unpaced = false;  // the last pass started its next poll without the interval
};

bool stopped(const SupportSession& session) { return session.stop_requested.load() != 0; }

std::string person_text(const Json& reply, std::string_view key) {
  if (!reply.is_object()) return {};
  const auto person = reply.find("baglanan");
  return person == reply.end() ? std::string() : json_text(*person, key);
}

// Returns once stop_requested is set. It looks after each slice, not at once: every caller has
// just looked itself.
asio::awaitable<void> until_stopped(std::shared_ptr<SupportSession> session) {
  for (;;) {
    co_await async_sleep(STOP_POLL);
    if (stopped(*session)) co_return;
  }
}

// A server call raced against a stop: its result, or nothing when the stop came first. The call
// then finishes on the blocking pool and its reply is dropped.
asio::awaitable<std::optional<Result<Json>>> call_unless_stopped(
    std::shared_ptr<SupportSession> session, std::string path, Json body) {
  auto call = session_api_call(std::move(path), std::move(body));
  auto stop = until_stopped(session);
  auto race = std::move(call) || std::move(stop);
  auto winner = co_await std::move(race);
  if (winner.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(winner));
}

// The waiting long-poll, raced against a stop and, while an invitation may be tried, against
// invite_signal. Nothing when the stop or the signal came first.
asio::awaitable<std::optional<Result<Json>>> waiting_long_poll(
    std::shared_ptr<SupportSession> session, Json body, bool wake_on_invitation) {
  if (!wake_on_invitation) {
    auto call = call_unless_stopped(session, "/oturum/bekle", std::move(body));
    co_return co_await std::move(call);
  }
  auto call = session_api_call("/oturum/bekle", std::move(body));
  auto invitation = invite_signal().wait();
  auto stop = until_stopped(session);
  auto race = std::move(call) || std::move(invitation) || std::move(stop);
  auto winner = co_await std::move(race);
  if (winner.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(winner));
}

// Waits until `until` (a long-poll's start plus MIN_POLL_INTERVAL), or less when a stop or, while
// an invitation may be tried, invite_signal comes first: both start the next pass at once.
asio::awaitable<void> pace_poll(std::shared_ptr<SupportSession> session, Instant until,
                                bool wake_on_invitation) {
  const Duration left = until - program_clock().now();
  if (left <= Duration::zero()) co_return;
  if (wake_on_invitation) {
    auto pause = async_sleep(left) || invite_signal().wait() || until_stopped(session);
    co_await std::move(pause);
  } else {
    auto pause = async_sleep(left) || until_stopped(session);
    co_await std::move(pause);
  }
}

// "/davet/bagla" for the code; its outcome goes into "davet_ad", "davet_eposta" or "davet_hata".
asio::awaitable<void> attach_invitation(std::shared_ptr<SupportSession> session,
                                        std::string session_key, std::string code) {
  Json body = Json::object();
  body["ev"] = std::move(session_key);
  body["kod"] = code;
  auto call = call_unless_stopped(session, "/davet/bagla", std::move(body));
  const std::optional<Result<Json>> done = co_await std::move(call);
  // Stopped meanwhile: the stop check that follows ends the session.
  if (!done) co_return;
  if (!*done) {
    // A newer code handed over during the request stays for the next pass.
    pending_invite_code().take_if_equal(code);
    session->status.lock()->davet_hata = done->error();
    co_return;
  }
  std::string ad(utf8::cut_chars(json_text(done->value(), "ad"), MAX_INVITER_CHARS));
  std::string eposta(utf8::cut_chars(json_text(done->value(), "eposta"), MAX_INVITER_CHARS));
  auto status = session->status.lock();
  status->davet_ad = std::move(ad);
  status->davet_eposta = std::move(eposta);
  status->davet_hata.clear();
}

// The technician has connected: the connecting person and the time left.
void note_connected(SupportSession& session, const Json& reply) {
  std::string ad = person_text(reply, "ad");
  std::string eposta = person_text(reply, "eposta");
  const std::int64_t kalan_sn = json_int64_or_zero(reply, "kalan_sn");
  auto status = session.status.lock();
  status->asama = Stage::connecting;
  status->baglanan_ad = std::move(ad);
  status->baglanan_eposta = std::move(eposta);
  status->kalan_sn = kalan_sn;
}

// Waits until the technician's offer is there (nothing: w.messages.offer holds it) or the
// session ends (its end text).
asio::awaitable<EndText> wait_for_offer(std::shared_ptr<SupportSession> session, WaitingState& w) {
  for (;;) {
    if (w.messages.offer) {
      // The connection used the invitation: the code this session sent is done with. A code
      // that it never sent is left for a session that tries it.
      if (w.invitation_connection && w.tried_code)
        pending_invite_code().take_if_equal(*w.tried_code);
      co_return std::nullopt;
    }

    if (!w.device_request_mode && w.report == STATE_WAITING &&
        session->invitation_tried.load() == 0) {
      if (std::optional<std::string> code = pending_invite_code().get()) {
        // Set before the request, so a slow or failed call is not repeated by the next pass.
        session->invitation_tried.store(1);
        w.tried_code = *code;
        auto attach = attach_invitation(session, w.session_key, *code);
        co_await std::move(attach);
      }
    }

    if (stopped(*session)) {
      auto close = close_session_end(w.session_key, session->unknown_person.load() != 0);
      co_await std::move(close);
      co_return std::string(w.device_request_mode ? TEXT_STOPPED : TEXT_SESSION_CLOSED);
    }

    if (w.device_request_mode && arrival_timed_out(w.waiting_start, program_clock().now())) {
      auto close = close_session_end(w.session_key, false);
      co_await std::move(close);
      co_return std::string(TEXT_NOBODY_CAME);
    }

    Json body = Json::object();
    body["anahtar"] = w.session_key;
    body["durum"] = w.report;
    body["son"] = w.messages.last_message_no;
    const bool wake_on_invitation = !w.device_request_mode && w.report == STATE_WAITING;
    const Instant poll_start = program_clock().now();
    auto poll = waiting_long_poll(session, std::move(body), wake_on_invitation);
    std::optional<Result<Json>> polled = co_await std::move(poll);
    if (!polled) continue;  // a stop or a new invitation code: the next pass sees to it
    if (!*polled) {
      // The technician of a connection request is already waiting for the answer: a long-poll
      // that got no reply at all (a connection the server dropped, a loaded machine's stall) is
      // made again, keeping its distance, until the arrival limit. The server's own answer ends.
      if (w.device_request_mode && polled->error() == cihaz::TEXT_UNREACHABLE) {
        auto pace = pace_poll(session, poll_start + MIN_POLL_INTERVAL, false);
        co_await std::move(pace);
        continue;
      }
      co_return polled->error();
    }

    const Json& reply = polled->value();
    const std::string reported = w.report;
    const std::int64_t last_seen = w.messages.last_message_no;
    w.report = json_text(reply, "durum");
    if (w.report == STATE_EXPIRED) co_return std::string(TEXT_ID_EXPIRED);
    if (w.report == STATE_CONNECTED) {
      const auto davet = reply.find("davet");
      w.invitation_connection = davet != reply.end() && davet->is_boolean() && davet->get<bool>();
      note_connected(*session, reply);
    } else if (w.report != STATE_WAITING) {
      co_return std::string(TEXT_SESSION_ENDED);
    }
    w.messages = read_waiting_messages(reply, std::move(w.messages));
    // An offer is taken at once, and so is a reply that brought news (the technician connecting,
    // a message): the server held that poll until something happened, and the offer usually
    // follows the connection within milliseconds. Otherwise the next poll keeps its distance from
    // this one; so does every poll after an unpaced one, so that a server answering at once with
    // news every time is still asked at most twice per interval.
    const bool news = w.report != reported || w.messages.last_message_no != last_seen;
    const bool unpaced = news && !w.last_poll_unpaced;
    w.last_poll_unpaced = unpaced;
    if (!w.messages.offer && !unpaced) {
      const bool wake_next = !w.device_request_mode && w.report == STATE_WAITING;
      auto pace = pace_poll(session, poll_start + MIN_POLL_INTERVAL, wake_next);
      co_await std::move(pace);
    }
  }
}

// Asks the user whether the technician may come in: nothing for yes, else the end text.
asio::awaitable<EndText> wait_for_approval(std::shared_ptr<SupportSession> session,
                                           std::string session_key) {
  session->approval_answer.store(APPROVAL_NONE);
  set_stage_awaiting_approval(*session);
  const Instant start = program_clock().now();
  for (;;) {
    const std::uint8_t answer = session->approval_answer.load();
    if (answer == APPROVAL_YES) {
      set_stage_connecting(*session);
      co_return std::nullopt;
    }
    if (answer == APPROVAL_NO) {
      auto close = close_session_refusal(session_key);
      co_await std::move(close);
      co_return std::string(TEXT_REFUSED);
    }
    if (stopped(*session)) {
      auto close = close_session_end(session_key, session->unknown_person.load() != 0);
      co_await std::move(close);
      co_return std::string(TEXT_SESSION_CLOSED);
    }
    if (approval_timed_out(start, program_clock().now())) {
      auto close = close_session_refusal(session_key, true);
      co_await std::move(close);
      co_return std::string(TEXT_NOT_ANSWERED);
    }
    co_await async_sleep(APPROVAL_POLL);
  }
}

}  // namespace

Locked<std::optional<SessionOutcome>>& previous_session_outcome() {
  // Never destroyed: a session may end while the process ends.
  static auto* slot = new Locked<std::optional<SessionOutcome>>();
  return *slot;
}

asio::awaitable<std::string> run_host_session(std::optional<Json> request,
                                              std::shared_ptr<SupportSession> session,
                                              PeerPhase& peer_phase) {
  const bool device_request_mode = request.has_value();
  reset_status_for_run(*session, device_request_mode);
  session->explorer_permission.store(device_request_mode ? EXPLORER_GRANTED : EXPLORER_NOT_ASKED);

  Json reply;
  if (device_request_mode) {
    reply = std::move(*request);
  } else {
    Json body = Json::object();
    body["uzun"] = session->long_lived_id.load() != 0;
    auto open = session_api_call("/oturum/ac", std::move(body));
    Result<Json> opened = co_await std::move(open);
    if (!opened) co_return opened.error();
    reply = std::move(opened.value());
  }
  const auto key = reply.find("ev_anahtari");  // end() for a reply that is no object
  if (key == reply.end() || !key->is_string()) co_return std::string(TEXT_INVALID_REPLY);
  set_session_identity(*session, device_request_mode, reply);

  WaitingState w;
  w.device_request_mode = device_request_mode;
  w.session_key = key->get<std::string>();
  w.report = device_request_mode ? STATE_CONNECTED : STATE_WAITING;
  w.waiting_start = program_clock().now();
  auto waiting = wait_for_offer(session, w);
  EndText waiting_end = co_await std::move(waiting);
  if (waiting_end) co_return std::move(*waiting_end);

  if (!device_request_mode && (session->ask_approval.load() != 0 || w.invitation_connection)) {
    auto approval = wait_for_approval(session, w.session_key);
    EndText approval_end = co_await std::move(approval);
    if (approval_end) co_return std::move(*approval_end);
  }

  PeerPhaseStart start;
  start.offer = std::move(*w.messages.offer);
  start.session_key = w.session_key;
  start.last_message_no = w.messages.last_message_no;
  if (const auto ice = reply.find("ice"); ice != reply.end()) start.ice = *ice;
  start.device_request_mode = device_request_mode;
  auto peer = peer_phase.run(session, std::move(start));
  co_return co_await std::move(peer);
}

asio::awaitable<void> host_session_task(std::optional<Json> request,
                                        std::shared_ptr<SupportSession> session,
                                        HostSessionDeps deps) {
  const bool device_request_mode = request.has_value();
  bool locked_at_start = false;
  if (device_request_mode) {
    auto services = deps.services;
    auto ask = [services] { return services->secure_desktop_active(); };
    locked_at_start = co_await run_blocking(std::move(ask));
  }
  session->lock_after_session.store(LOCK_AUTOMATIC);

  const std::optional<SessionOutcome> previous = *previous_session_outcome().lock();
  if (previous) {
    auto status = session->status.lock();
    status->onceki_ileti = previous->ileti;
    status->onceki_gunluk = previous->gunluk;
  }

  auto body = run_host_session(std::move(request), session, *deps.peer_phase);
  std::string end_text = co_await std::move(body);
  // No connection comes any more: the kept encoder's memory goes now, not with the next session.
  session->encoders->close();

  auto blanking_off = set_screen_blanking(session, false, deps.services);
  [[maybe_unused]] const Json dropped = co_await std::move(blanking_off);

  if (lock_after_session_applies(device_request_mode, session->lock_after_session.load(),
                                 locked_at_start)) {
    auto services = deps.services;
    auto lock = [services] { return services->lock_workstation(); };
    [[maybe_unused]] const Result<void> locked = co_await run_blocking(std::move(lock));
  }

  {
    auto status = session->status.lock();
    status->asama = Stage::ended;
    status->ileti = std::move(end_text);
    status->parola.clear();
    // Status lock first, then the outcome slot.
    *previous_session_outcome().lock() = SessionOutcome{status->ileti, status->baglanti_gunlugu};
  }
  session->announce_end();
}

void spawn_host_session(std::optional<Json> request, std::shared_ptr<SupportSession> session,
                        HostSessionDeps deps) {
  asio::co_spawn(
      asio::make_strand(runtime().io()),
      host_session_task(std::move(request), std::move(session), std::move(deps)),
      [](std::exception_ptr fault) {
        if (!fault) return;
        try {
          std::rethrow_exception(fault);
        } catch (const std::exception& e) {
          fatal(std::string("Destek oturumu beklenmedik bir hatayla durdu: ") + e.what());
        } catch (...) {
          fatal("Destek oturumu beklenmedik bir hatayla durdu.");
        }
      });
}

}  // namespace bz::mod
