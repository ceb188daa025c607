#include "ev/mod/peer_answerer.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>
#include <variant>

#include "ev/mod/connection_log.h"
#include "ev/mod/end_texts.h"
#include "ev/mod/media_config.h"
#include "ev/mod/peer_description.h"
#include "ev/mod/peer_link_state.h"
#include "ortak/clock.h"
#include "ortak/process_mode.h"

namespace bz::mod {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view TEXT_OFFER_UNREADABLE = "Bağlantı teklifi okunamadı.";
constexpr std::string_view TEXT_NO_LOCAL_DESCRIPTION = "yerel açıklama yok";
constexpr std::string_view TEXT_NEVER_CONNECTED =
    "Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.";

// Marks the session's end for its signalling task when the phase returns, however it returns.
class EndGuard final {
 public:
  explicit EndGuard(std::shared_ptr<SessionEnded> ended) : ended_(std::move(ended)) {}
  EndGuard(const EndGuard&) = delete;
  EndGuard& operator=(const EndGuard&) = delete;
  ~EndGuard() { ended_->set(); }

 private:
  std::shared_ptr<SessionEnded> ended_;
};

// The objects of one attempt; dropping them releases the peer connection in the background.
struct Attempt {
  std::shared_ptr<PeerLinkState> link;
  std::unique_ptr<PeerConnection> connection;
  std::shared_ptr<LocalTrack> video;
  std::shared_ptr<LocalTrack> audio;
};

// How an attempt's set-up and connect wait ended.
struct AttemptEnd {
  enum class Kind { CONNECTED, NEXT_ATTEMPT, SET_UP_FAILED, END };
  Kind kind;
  std::string text;  // SET_UP_FAILED, END
  // END: the attempts ran out of time without a path to the technician (not stopped here).
  bool timed_out = false;
};

class Run final {
 public:
  Run(const AnswererDeps& deps, std::shared_ptr<SupportSession> session, PeerPhaseStart start,
      asio::any_io_executor task_executor)
      : deps_(deps),
        session_(std::move(session)),
        key_(std::move(start.session_key)),
        ice_(std::move(start.ice)),
        current_offer_(std::move(start.offer)),
        device_request_mode_(start.device_request_mode),
        task_executor_(std::move(task_executor)) {}

  asio::awaitable<std::string> operator()(std::int64_t son) {
    auto ended = std::make_shared<SessionEnded>();
    EndGuard guard(ended);
    SignallingArgs signalling{
        .session_key = key_,
        .son = son,
        .offers = offers_,
        .session = session_,
        .end_reason = end_reason_,
        .ended = ended,
        .call = deps_.call,
    };
    asio::co_spawn(asio::make_strand(task_executor_), signalling_long_poll(std::move(signalling)),
                   asio::detached);
    connect_start_ = program_clock().now();

    for (;;) {
      Attempt attempt;
      const AttemptEnd end = co_await set_up_and_connect(attempt);
      switch (end.kind) {
        case AttemptEnd::Kind::NEXT_ATTEMPT:
          continue;
        case AttemptEnd::Kind::SET_UP_FAILED:
          co_return co_await end_after_failed_set_up(end.text);
        case AttemptEnd::Kind::END:
          // A session that never reached the technician tells the server why, so the
          // technician does not read it as a close by the person here.
          co_return co_await end_with_close(end.text, end.timed_out && !ever_connected_);
        case AttemptEnd::Kind::CONNECTED:
          break;
      }
      std::optional<std::string> text = co_await connected(attempt);
      if (text) co_return std::move(*text);
    }
  }

 private:
  void log(std::string text) { connection_log_append(*session_, connect_start_, std::move(text)); }

  bool stopped() const { return session_->stop_requested.load() != 0; }

  std::optional<Json> take_pending_offer() {
    auto slot = offers_->lock();
    return std::exchange(*slot, std::nullopt);
  }

  asio::awaitable<std::string> end_with_close(std::string text, bool never_connected = false) {
    co_await deps_.close_end(key_, session_->unknown_person.load() != 0, never_connected);
    co_return text;
  }

  // A set-up step failed. The server still shows the session as connected and the technician
  // would wait there for an answer that never comes, so the session is closed on the server too.
  asio::awaitable<std::string> end_after_failed_set_up(std::string text) {
    co_return co_await end_with_close(std::move(text));
  }

  asio::awaitable<AttemptEnd> set_up_and_connect(Attempt& attempt) {
    using Kind = AttemptEnd::Kind;
    log("teklif alındı (deneme " + std::to_string(number_) + ")");

    attempt.link = std::make_shared<PeerLinkState>(session_);
    auto handler =
        std::make_shared<PeerEventHandler>(attempt.link, deps_.routes, task_executor_, offers_);
    PeerConnectionConfig config{.ice_servers = read_ice_servers(ice_)};
    auto created = deps_.factory->create(std::move(config), handler);
    if (!created.ok()) co_return AttemptEnd{Kind::SET_UP_FAILED, created.error()};
    attempt.connection = std::move(created.value());
    PeerConnection& pc = *attempt.connection;

    auto video = pc.add_track(video_track_spec(random_ssrc()));
    if (!video.ok()) co_return AttemptEnd{Kind::SET_UP_FAILED, video.error()};
    attempt.video = std::move(video.value());
    auto audio = pc.add_track(audio_track_spec(random_ssrc()));
    if (!audio.ok()) co_return AttemptEnd{Kind::SET_UP_FAILED, audio.error()};
    attempt.audio = std::move(audio.value());

    const auto offer = read_session_description(std::exchange(current_offer_, Json()));
    if (!offer) co_return AttemptEnd{Kind::SET_UP_FAILED, std::string(TEXT_OFFER_UNREADABLE)};
    if (auto r = co_await pc.set_remote_description(*offer); !r.ok()) {
      co_return AttemptEnd{Kind::SET_UP_FAILED, r.error()};
    }
    auto answer = co_await pc.create_answer();
    if (!answer.ok()) co_return AttemptEnd{Kind::SET_UP_FAILED, answer.error()};
    if (auto r = co_await pc.set_local_description(std::move(answer.value())); !r.ok()) {
      co_return AttemptEnd{Kind::SET_UP_FAILED, r.error()};
    }

    auto gathered =
        co_await (attempt.link->gathering_complete.wait() || async_sleep(GATHERING_LIMIT));
    if (gathered.index() != 0) log("aday toplama 10 sn'de bitmedi, eldekilerle devam");

    const auto local = co_await pc.local_description();
    if (!local) co_return AttemptEnd{Kind::SET_UP_FAILED, std::string(TEXT_NO_LOCAL_DESCRIPTION)};
    log("yanıt gönderiliyor");
    auto posted = co_await deps_.call("/oturum/sinyal", answer_signal_body(key_, *local));
    if (!posted.ok()) co_return AttemptEnd{Kind::SET_UP_FAILED, posted.error()};

    const Instant wait_start = program_clock().now();
    for (;;) {
      auto signalled = co_await (attempt.link->connected.wait() || async_sleep(CONNECT_SLICE));
      if (signalled.index() == 0) co_return AttemptEnd{Kind::CONNECTED, {}};

      if (auto newer = take_pending_offer()) {
        log("bağlanırken daha yeni teklif geldi");
        co_await pc.close();
        current_offer_ = std::move(*newer);
        ++number_;
        if (number_ <= MAX_ATTEMPT_NUMBER) co_return AttemptEnd{Kind::NEXT_ATTEMPT, {}};
        co_return AttemptEnd{Kind::END, std::string(TEXT_LOST)};
      }

      if (stopped() || program_clock().now() - wait_start > CONNECT_LIMIT) {
        co_await pc.close();
        log("45 sn içinde bağlanamadı");
        if (stopped()) co_return AttemptEnd{Kind::END, std::string(TEXT_STOPPED)};
        if (number_ >= 1 && number_ <= MAX_RESUMABLE_ATTEMPT_NUMBER) {
          auto further = co_await deps_.wait_for_offer(session_, offers_, end_reason_);
          if (!further) {
            const bool stopped_or_told = stopped() || end_reason_->lock()->has_value();
            co_return AttemptEnd{Kind::END, std::string(TEXT_LOST), !stopped_or_told};
          }
          current_offer_ = std::move(*further);
          ++number_;
          co_return AttemptEnd{Kind::NEXT_ATTEMPT, {}};
        }
        co_return AttemptEnd{Kind::END, std::string(TEXT_NEVER_CONNECTED), true};
      }
    }
  }

  // Runs the connected phase of a connected attempt. Nothing: a new offer resumes the
  // connection (the next attempt is set up); otherwise the session's end text.
  asio::awaitable<std::optional<std::string>> connected(Attempt& attempt) {
    session_->status.lock()->asama = Stage::connected;
    ever_connected_ = true;
    log("bağlandı");
    if (agent_mode() && session_->print_forwarder_started.exchange(1) == 0 &&
        deps_.start_print_forwarder) {
      deps_.start_print_forwarder(session_);
    }

    ConnectedPhaseArgs args{
        .link = attempt.link,
        .video = attempt.video,
        .audio = attempt.audio,
        .end_reason = end_reason_,
        .workers = deps_.workers,
        .task_executor = task_executor_,
        .agent = agent_mode(),
        .device_request_mode = device_request_mode_,
        .log = [this](std::string text) { log(std::move(text)); },
    };
    const ConnectedEnd end = co_await run_connected_phase(std::move(args));
    if (end.start_failed) co_return co_await end_after_failed_set_up(end.text);

    co_await attempt.connection->close();
    if (end.text == TEXT_LOST) {
      if (std::string why = *attempt.link->lost_why.lock(); !why.empty()) {
        log("kopma nedeni: " + why);
      }
    }
    log("bağlantı bitti: " + end.text);
    const bool reason_given = end_reason_->lock()->has_value();
    if (end.resumable && number_ <= MAX_RESUMABLE_ATTEMPT_NUMBER && !stopped() && !reason_given) {
      number_ = 1;
      session_->status.lock()->asama = Stage::connecting;
      auto offer = co_await deps_.wait_for_offer(session_, offers_, end_reason_);
      if (offer) {
        current_offer_ = std::move(*offer);
        co_return std::nullopt;
      }
      const auto reason = *end_reason_->lock();
      log("yeni teklif gelmedi (" + reason.value_or("60 sn doldu") + ")");
    }
    attempt = Attempt{};
    co_return co_await end_with_close(end.text);
  }

  const AnswererDeps& deps_;
  std::shared_ptr<SupportSession> session_;
  std::string key_;
  Json ice_;
  Json current_offer_;
  bool device_request_mode_;
  asio::any_io_executor task_executor_;
  std::shared_ptr<PendingOfferSlot> offers_ = std::make_shared<PendingOfferSlot>();
  std::shared_ptr<EndReasonSlot> end_reason_ = std::make_shared<EndReasonSlot>();
  Instant connect_start_{};
  std::uint32_t number_ = 0;
  bool ever_connected_ = false;
};

asio::awaitable<std::string> run_on_strand(const AnswererDeps& deps,
                                           std::shared_ptr<SupportSession> session,
                                           PeerPhaseStart start,
                                           asio::any_io_executor task_executor) {
  const std::int64_t son = start.last_message_no;
  Run run(deps, std::move(session), std::move(start), std::move(task_executor));
  co_return co_await run(son);
}

}  // namespace

asio::awaitable<std::string> AnswererPhase::run(std::shared_ptr<SupportSession> session,
                                                PeerPhaseStart start) {
  auto executor = co_await asio::this_coro::executor;
  // One strand for the whole phase, so the waits it races against timers are cancelled on the
  // executor they run on.
  auto strand = asio::make_strand(executor);
  co_return co_await asio::co_spawn(
      strand, run_on_strand(deps_, std::move(session), std::move(start), executor),
      asio::use_awaitable);
}

}  // namespace bz::mod
