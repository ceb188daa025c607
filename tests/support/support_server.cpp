#include "support/support_server.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <utility>

#include "ortak/utf8.h"
#include "support/support_secrets.h"

namespace bz::testing {
namespace {

// The session states as both sides read them in "durum".
constexpr std::string_view WAITING = "bekliyor";
constexpr std::string_view CONNECTED = "bagli";
constexpr std::string_view EXPIRED = "sure-doldu";
constexpr std::string_view HOST_CLOSED = "ev-kapatti";
constexpr std::string_view HOST_UNKNOWN_PERSON = "ev-tanimiyorum";
constexpr std::string_view HOST_REFUSED = "ev-reddetti";
constexpr std::string_view HOST_NOT_ANSWERED = "ev-yanitsiz";
constexpr std::string_view HOST_BUSY = "ev-mesgul";
constexpr std::string_view HOST_NEVER_CONNECTED = "ev-kurulamadi";
constexpr std::string_view TECHNICIAN_CLOSED = "baglanan-kapatti";
constexpr std::string_view WRONG_PASSWORDS = "iptal-yanlis-parola";
constexpr std::string_view OPERATOR_ENDED = "yonetici-kesti";

constexpr std::size_t MAX_SESSIONS = 10'000;
constexpr std::size_t MAX_INVITATIONS = 10'000;
// Signalling messages kept per session; an unread backlog beyond it loses its oldest entries.
constexpr std::size_t MAX_MESSAGES = 256;
constexpr std::size_t MAX_TUR_BYTES = 64;
constexpr std::size_t MAX_SURUM_CHARS = 20;
// The note dialog allows 200 characters; a bulk command's note is cut to 500.
constexpr std::size_t MAX_SESSION_NOTE_CHARS = 500;
constexpr std::size_t MAX_LOGGED = 5000;

SupportReply bad_key() { return error_reply(401, "Oturum anahtarı geçersiz."); }
SupportReply not_signed_in() { return error_reply(401, "Giriş yapmanız gerekiyor."); }
SupportReply wrong_side() { return error_reply(403, "Bu işlem için yetkiniz yok."); }
SupportReply wrong_credentials() { return error_reply(403, "Kimlik veya parola yanlış."); }
SupportReply unknown_invitation() {
  return error_reply(404, "Davet bulunamadı ya da süresi doldu.");
}

// An optional boolean member: false when absent, nothing when present with another type.
std::optional<bool> flag_member(const Json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// "Bearer <token>". The session and invitation routes take an account's token and, for the
// headless technicians of the demo and the tests, also any token never issued; a token that was
// issued and then ended (sign-out, removed device, reset password, deleted account) is refused.
std::optional<std::string> bearer_token(std::string_view authorization) {
  constexpr std::string_view PREFIX = "Bearer ";
  if (!authorization.starts_with(PREFIX)) return std::nullopt;
  const std::string_view token = authorization.substr(PREFIX.size());
  if (token.empty()) return std::nullopt;
  for (const char c : token) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  }
  return std::string(token);
}

std::int64_t whole_seconds_left(std::chrono::steady_clock::time_point until,
                                std::chrono::steady_clock::time_point now) {
  if (until <= now) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(until - now).count();
}

}  // namespace

struct SupportServer::Session {
  struct Message {
    std::int64_t no;
    Side to;
    Json ileti;
  };

  std::string kimlik;
  std::string parola;
  std::string host_key_digest;
  std::string technician_key_digest;  // empty until a technician is connected
  std::string durum{WAITING};
  bool ended = false;
  Clock::time_point id_expires;
  Clock::time_point connection_ends;
  Clock::time_point ended_at;
  Person baglanan;
  bool davet = false;
  unsigned wrong_passwords = 0;
  std::int64_t last_no = 0;
  std::deque<Message> messages;
  std::vector<ConnectionResult> results;
  std::optional<HistoryRef> history;  // the connecting account's history entry
  std::optional<std::int64_t> team_log;  // a connection to an enrolled computer: its log entry
  std::string owner;                     // ... and the e-mail of the computer's owner
  std::condition_variable changed;

  bool waiting() const { return !ended && durum == WAITING; }
  bool connected() const { return !ended && durum == CONNECTED; }
  Clock::time_point next_limit() const { return connected() ? connection_ends : id_expires; }

  std::int64_t newest_for(Side side) const {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->to == side) return it->no;
    }
    return 0;
  }

  // What one side reads from "/oturum/bekle": the state and the other side's newer messages.
  Json view_for(Side side, std::int64_t son, Clock::time_point now) const {
    Json iletiler = Json::array();
    for (const Message& m : messages) {
      if (m.to == side && m.no > son) iletiler.push_back(Json{{"ileti", m.ileti}, {"no", m.no}});
    }
    Json view{{"durum", durum}, {"iletiler", std::move(iletiler)}};
    if (!ended) view["kalan_sn"] = whole_seconds_left(next_limit(), now);
    if (side == Side::host && connected()) {
      view["baglanan"] = Json{{"ad", baglanan.ad}, {"eposta", baglanan.eposta}};
      view["davet"] = davet;
    }
    return view;
  }
};

struct SupportServer::Invitation {
  std::string owner_digest;  // digest of the creating technician's token
  Person owner;
  Clock::time_point expires;
  std::string kimlik;  // the host session it is attached to, empty before "/davet/bagla"
  bool used = false;
  bool cancelled = false;

  bool valid(Clock::time_point now) const { return !used && !cancelled && now < expires; }
};

SupportServer::SupportServer(SupportServerOptions options)
    : options_(std::move(options)),
      accounts_(options_.accounts, options_.on_mail),
      admins_(options_.administrators, options_.admin_key_lifetime) {}

SupportServer::~SupportServer() = default;

SupportReply SupportServer::handle(const SupportRequest& request) {
  using Handler = SupportReply (SupportServer::*)(Call&);
  struct Route {
    std::string_view method;
    std::string_view path;
    Handler handler;
  };
  static constexpr Route ROUTES[] = {
      {"POST", "/oturum/ac", &SupportServer::open_session},
      {"POST", "/oturum/bekle", &SupportServer::wait_for_news},
      {"POST", "/oturum/sinyal", &SupportServer::post_signal},
      {"POST", "/oturum/kapat", &SupportServer::close_session},
      {"POST", "/oturum/sonuc", &SupportServer::report_result},
      {"POST", "/oturum/baglan", &SupportServer::connect_technician},
      {"POST", "/oturum/not", &SupportServer::session_note},
      {"POST", "/davet/bagla", &SupportServer::attach_invitation},
      {"POST", "/davet/olustur", &SupportServer::create_invitation},
      {"POST", "/davet/durum", &SupportServer::invitation_state},
      {"POST", "/davet/iptal", &SupportServer::cancel_invitation},
      {"POST", "/kayit", &SupportServer::register_account},
      {"POST", "/kayit/dogrula", &SupportServer::verify_registration},
      {"POST", "/giris", &SupportServer::sign_in},
      {"POST", "/parola/kod", &SupportServer::send_reset_code},
      {"POST", "/parola/yenile", &SupportServer::reset_password},
      {"GET", "/ben", &SupportServer::me},
      {"POST", "/guvenilir", &SupportServer::trusted_devices},
      {"POST", "/guvenilir/kaldir", &SupportServer::remove_trusted_device},
      {"POST", "/cikis", &SupportServer::sign_out},
      {"POST", "/hesap/sil", &SupportServer::delete_account},
      {"GET", "/gecmis", &SupportServer::history},
      {"POST", "/gecmis/not", &SupportServer::write_note},
      {"POST", "/bilgisayarlarim/jeton", &SupportServer::enrolment_token},
      {"POST", "/cihaz/kaydol", &SupportServer::enrol_device},
      {"POST", "/cihaz/birak", &SupportServer::release_device},
      {"POST", "/cihaz/yardim", &SupportServer::ask_help},
      {"POST", "/cihaz/yardim/durum", &SupportServer::help_state},
      {"POST", "/cihaz/yardim/iptal", &SupportServer::cancel_help},
      {"POST", "/cihaz/bekle", &SupportServer::device_wait},
      {"POST", "/bilgisayarlarim/baglan", &SupportServer::connect_device},
      {"GET", "/bilgisayarlarim", &SupportServer::list_computers},
      {"POST", "/bilgisayarlarim/bilgi", &SupportServer::set_computer_info},
      {"POST", "/bilgisayarlarim/ad", &SupportServer::rename_computer},
      {"POST", "/bilgisayarlarim/kaldir", &SupportServer::remove_computer},
      {"POST", "/bilgisayarlarim/yardim-kapat", &SupportServer::close_help_request},
      {"GET", "/ekip", &SupportServer::team},
      {"POST", "/ekip/ekle", &SupportServer::add_member},
      {"POST", "/ekip/guncelle", &SupportServer::update_member},
      {"POST", "/ekip/cikar", &SupportServer::remove_member},
      {"POST", "/ekip/ayril", &SupportServer::leave_team},
      {"GET", "/ekip/gecmis", &SupportServer::team_history},
      {"GET", "/yonetim/ben", &SupportServer::admin_me},
      {"POST", "/yonetim/kod", &SupportServer::admin_code},
      {"POST", "/yonetim/giris", &SupportServer::admin_sign_in},
      {"POST", "/yonetim/ozet", &SupportServer::admin_summary},
      {"POST", "/yonetim/uyeler", &SupportServer::admin_members},
      {"POST", "/yonetim/durum", &SupportServer::admin_member_state},
      {"POST", "/yonetim/olaylar", &SupportServer::admin_events},
      {"GET", "/saglik", &SupportServer::health},
      {"POST", "/bilgisayarlarim/uyandir", &SupportServer::wake_computer},
      {"GET", "/sinama/gunluk", &SupportServer::test_log},
      {"POST", "/sinama/baglanti-siniri", &SupportServer::fill_connect_limit},
  };
  const auto same_path = [&](const Route& r) { return r.path == request.path; };
  const auto route = std::find_if(std::begin(ROUTES), std::end(ROUTES), [&](const Route& r) {
    return same_path(r) && r.method == request.method;
  });
  if (route == std::end(ROUTES)) {
    if (std::any_of(std::begin(ROUTES), std::end(ROUTES), same_path))
      return error_reply(405, "Bu adres bu yöntemle çağrılamaz.");
    return error_reply(404, "Bilinmeyen adres.");
  }
  // A GET carries no body: its handler reads an empty object.
  const bool has_body = request.method != "GET";
  if (has_body && request.body.size() > MAX_BODY_BYTES) return error_reply(413, "İstek çok büyük.");
  auto parsed = parse_json(has_body ? std::string_view(request.body) : std::string_view("{}"));
  if (!parsed || !parsed->is_object()) return bad_request();

  std::unique_lock lock(mu_);
  if (stopping_) return error_reply(503, "Sunucu kapanıyor.");
  log_request(request, *parsed);
  Call call{lock, *parsed, request.authorization, request.admin_key, Clock::now(),
            bearer_token(request.authorization).value_or("")};
  expire(call.now);
  return (this->*route->handler)(call);
}

void SupportServer::stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  for (auto& [kimlik, session] : sessions_) session->changed.notify_all();
  devices_changed_.notify_all();
}

void SupportServer::set_download_origin(std::string origin) {
  std::lock_guard lock(mu_);
  options_.download_origin = std::move(origin);
}

void SupportServer::register_technician(std::string_view token, Person person) {
  std::lock_guard lock(mu_);
  technicians_[secret_digest(token)] = std::move(person);
}

bool SupportServer::end_by_administrator(std::string_view kimlik) {
  std::lock_guard lock(mu_);
  const auto now = Clock::now();
  expire(now);
  const auto it = sessions_.find(kimlik);
  if (it == sessions_.end() || it->second->ended) return false;
  end_session(*it->second, OPERATOR_ENDED, now);
  return true;
}

std::optional<std::string> SupportServer::session_state(std::string_view kimlik) {
  std::lock_guard lock(mu_);
  expire(Clock::now());
  const auto it = sessions_.find(kimlik);
  if (it == sessions_.end()) return std::nullopt;
  return it->second->durum;
}

std::vector<ConnectionResult> SupportServer::connection_results(std::string_view kimlik) {
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(kimlik);
  if (it == sessions_.end()) return {};
  return it->second->results;
}

std::size_t SupportServer::held_polls() {
  std::lock_guard lock(mu_);
  return held_polls_;
}

std::vector<LoggedRequest> SupportServer::request_log() {
  std::lock_guard lock(mu_);
  return {request_log_.begin(), request_log_.end()};
}

std::vector<SentMail> SupportServer::sent_mails() {
  std::lock_guard lock(mu_);
  return accounts_.mails();
}

std::optional<std::string> SupportServer::technician_token(const Call& call) const {
  if (call.token.empty() || accounts_.revoked(call.token)) return std::nullopt;
  return call.token;
}

void SupportServer::log_request(const SupportRequest& request, const Json& body) {
  if (request.path == "/sinama/gunluk") return;
  Json kept = body;
  for (const char* secret : {"parola", "anahtar", "cihaz", "ev", "jeton"}) {
    if (kept.contains(secret)) kept[secret] = "***";
  }
  request_log_.push_back(LoggedRequest{request.method, request.path, std::move(kept)});
  if (request_log_.size() > MAX_LOGGED) request_log_.pop_front();
}

// GET "/sinama/gunluk" -> {"istekler": [{"yontem", "yol", "govde"}], "epostalar": [{"eposta",
// "amac", "kod"}]}: what the tests ask the server ("was /oturum/kapat sent exactly once").
SupportReply SupportServer::test_log(Call&) {
  Json istekler = Json::array();
  for (const LoggedRequest& r : request_log_) {
    istekler.push_back(Json{{"govde", r.govde}, {"yol", r.yol}, {"yontem", r.yontem}});
  }
  Json epostalar = Json::array();
  for (const SentMail& m : accounts_.mails()) {
    epostalar.push_back(Json{{"amac", m.amac}, {"eposta", m.eposta}, {"kod", m.kod}});
  }
  return SupportReply{200,
                      Json{{"epostalar", std::move(epostalar)}, {"istekler", std::move(istekler)}}};
}

// POST "/sinama/baglanti-siniri" {"eposta", "once_sn"?} -> {}: the account has made this minute as
// many "/bilgisayarlarim/baglan" requests as it may, so that a test meets the refusal however long
// its earlier steps took; made "once_sn" seconds ago (0 to 59, 0 if left out), they stop counting
// that much sooner.
SupportReply SupportServer::fill_connect_limit(Call& call) {
  const auto eposta = text_member(call.body, "eposta");
  if (!eposta) return bad_request();
  std::int64_t ago = 0;
  if (const auto it = call.body.find("once_sn"); it != call.body.end()) {
    if (!it->is_number_integer()) return bad_request();
    ago = it->get<std::int64_t>();
    if (ago < 0 || ago > 59) return bad_request();
  }
  device_connects_[*eposta].assign(options_.device_connects_per_minute,
                                   call.now - std::chrono::seconds(ago));
  return SupportReply{};
}

std::optional<SupportServer::KeyHolder> SupportServer::find_key(const Json& body,
                                                                std::string_view member) {
  const auto key = text_member(body, member);
  if (!key || key->empty()) return std::nullopt;
  const std::string digest = secret_digest(*key);
  const auto it = keys_.find(digest);
  if (it == keys_.end()) return std::nullopt;
  const Side side = it->second->host_key_digest == digest ? Side::host : Side::technician;
  return KeyHolder{it->second, side};
}

Person SupportServer::person_for(std::string_view token) const {
  if (auto person = accounts_.person(token)) return *person;
  const auto it = technicians_.find(secret_digest(token));
  if (it != technicians_.end()) return it->second;
  return Person{"Teknisyen", ""};
}

void SupportServer::end_session(Session& session, std::string_view durum, Clock::time_point now) {
  session.durum = std::string(durum);
  session.ended = true;
  session.ended_at = now;
  if (session.history) accounts_.update_connection(*session.history, durum);
  if (session.team_log) {
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    teams_.end_connection(*session.team_log, durum,
                          std::chrono::duration_cast<std::chrono::seconds>(wall).count());
  }
  session.changed.notify_all();
}

void SupportServer::end_sessions_where(const std::function<bool(const SessionFacts&)>& pred,
                                       std::string_view durum, Clock::time_point now) {
  for (auto& [kimlik, session] : sessions_) {
    if (session->ended) continue;
    if (pred(SessionFacts{session->kimlik, session->owner, session->baglanan.eposta}))
      end_session(*session, durum, now);
  }
}

std::size_t SupportServer::live_connections() const {
  return static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(),
                                                [](const auto& s) { return s.second->connected(); }));
}


void SupportServer::expire_session(Session& session, Clock::time_point now) {
  if ((session.waiting() || session.connected()) && now >= session.next_limit()) {
    end_session(session, EXPIRED, now);
  }
}

void SupportServer::expire(Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    Session& session = *it->second;
    expire_session(session, now);
    if (session.ended && now - session.ended_at >= options_.ended_retention) {
      keys_.erase(session.host_key_digest);
      if (!session.technician_key_digest.empty()) keys_.erase(session.technician_key_digest);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(invitations_, [&](const auto& entry) {
    return now - entry.second->expires >= options_.ended_retention;
  });
}

// POST "/oturum/ac" {"uzun"} -> {"ev_anahtari", "ice", "kimlik", "parola"}
SupportReply SupportServer::open_session(Call& call) {
  const auto uzun = flag_member(call.body, "uzun");
  if (!uzun) return bad_request();
  if (sessions_.size() >= MAX_SESSIONS) return error_reply(503, "Sunucu meşgul.");

  auto session = std::make_shared<Session>();
  do {
    session->kimlik = random_session_id();
  } while (sessions_.contains(session->kimlik));
  session->parola = random_session_password();
  const std::string host_key = random_key();
  session->host_key_digest = secret_digest(host_key);
  session->id_expires = call.now + (*uzun ? options_.long_lived_id_lifetime : options_.id_lifetime);

  keys_[session->host_key_digest] = session;
  sessions_[session->kimlik] = session;
  return SupportReply{200, Json{{"ev_anahtari", host_key},
                                {"ice", Json::array()},
                                {"kimlik", session->kimlik},
                                {"parola", session->parola}}};
}

// POST "/oturum/bekle" {"anahtar", "durum", "son"} -> the caller's view: {"durum", "iletiler",
// "kalan_sn"} and, for the host of a connected session, "baglanan" and "davet". Held until there
// is news for the caller or the long-poll limit passes.
SupportReply SupportServer::wait_for_news(Call& call) {
  const auto holder = find_key(call.body, "anahtar");
  if (!holder) return bad_key();
  std::int64_t son = 0;
  if (const auto it = call.body.find("son"); it != call.body.end()) {
    if (it->is_number_unsigned()) {
      son = static_cast<std::int64_t>(std::min<std::uint64_t>(
          it->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    } else if (it->is_number_integer()) {
      son = it->get<std::int64_t>();
    } else {
      return bad_request();
    }
  }
  const bool reports_connected = text_member(call.body, "durum") == std::string(CONNECTED);

  Session& session = *holder->session;
  const Side side = holder->side;
  // A host that still reports "bekliyor" learns at once that a technician has connected.
  const auto has_news = [&] {
    return stopping_ || session.ended || session.newest_for(side) > son ||
           (side == Side::host && session.connected() && !reports_connected);
  };
  const auto deadline = call.now + options_.long_poll_limit;
  ++held_polls_;
  for (;;) {
    const auto now = Clock::now();
    expire_session(session, now);
    if (has_news() || now >= deadline) break;
    const auto wake = session.ended ? deadline : std::min(deadline, session.next_limit());
    session.changed.wait_until(call.lock, wake);
  }
  --held_polls_;
  if (stopping_) return error_reply(503, "Sunucu kapanıyor.");
  return SupportReply{200, session.view_for(side, son, Clock::now())};
}

// POST "/oturum/sinyal" {"anahtar", "ileti": {"tur", "aciklama"}} -> {"no"}: the message goes to
// the other side of the session under the next number.
SupportReply SupportServer::post_signal(Call& call) {
  const auto holder = find_key(call.body, "anahtar");
  if (!holder) return bad_key();
  const auto ileti = call.body.find("ileti");
  if (ileti == call.body.end() || !ileti->is_object()) return bad_request();
  const auto tur = text_member(*ileti, "tur");
  if (!tur || tur->empty() || tur->size() > MAX_TUR_BYTES) return bad_request();

  Session& session = *holder->session;
  if (session.ended) return error_reply(409, "Oturum kapandı.");
  if (!session.connected()) return error_reply(409, "Bağlı bir teknisyen yok.");
  const Side to = holder->side == Side::host ? Side::technician : Side::host;
  session.messages.push_back(Session::Message{++session.last_no, to, *ileti});
  if (session.messages.size() > MAX_MESSAGES) session.messages.pop_front();
  session.changed.notify_all();
  return SupportReply{200, Json{{"no", session.last_no}}};
}

// POST "/oturum/kapat": the host sends {"anahtar", "reddet": true} (with "yanitsiz": true when
// nobody answered in time), {"anahtar", "mesgul": true} for a connection request it cannot take
// while another session runs, or {"anahtar", "tanimiyorum"} (with "kurulamadi": true when no
// connection to the technician ever formed); the technician {"anahtar"}. -> {}.
// Closing an ended session changes nothing.
SupportReply SupportServer::close_session(Call& call) {
  const auto holder = find_key(call.body, "anahtar");
  if (!holder) return bad_key();
  const auto reddet = flag_member(call.body, "reddet");
  const auto tanimiyorum = flag_member(call.body, "tanimiyorum");
  const auto yanitsiz = flag_member(call.body, "yanitsiz");
  const auto mesgul = flag_member(call.body, "mesgul");
  const auto kurulamadi = flag_member(call.body, "kurulamadi");
  if (!reddet || !tanimiyorum || !yanitsiz || !mesgul || !kurulamadi) return bad_request();

  Session& session = *holder->session;
  if (!session.ended) {
    std::string_view durum = TECHNICIAN_CLOSED;
    if (holder->side == Side::host) {
      durum = *mesgul                ? HOST_BUSY
              : *reddet && *yanitsiz ? HOST_NOT_ANSWERED
              : *reddet              ? HOST_REFUSED
              : *tanimiyorum         ? HOST_UNKNOWN_PERSON
              : *kurulamadi          ? HOST_NEVER_CONNECTED
                                     : HOST_CLOSED;
    }
    end_session(session, durum, call.now);
  }
  return SupportReply{};
}

// POST "/oturum/sonuc" {"anahtar", "sonuc", "yol", "surum"} or {"anahtar", "sonuc", "aktarma"}
// from the technician -> {}. Each "sonuc" value is kept once.
SupportReply SupportServer::report_result(Call& call) {
  const auto holder = find_key(call.body, "anahtar");
  if (!holder) return bad_key();
  if (holder->side != Side::technician) return wrong_side();
  const auto sonuc = text_member(call.body, "sonuc");
  if (!sonuc) return bad_request();

  ConnectionResult result{*sonuc, Json::object()};
  if (*sonuc == "kuruldu") {
    const auto yol = text_member(call.body, "yol");
    if (yol != std::string("sunucu") && yol != std::string("dogrudan")) return bad_request();
    const auto surum = call.body.contains("surum") ? text_member(call.body, "surum")
                                                   : std::optional<std::string>("");
    if (!surum) return bad_request();
    result.details =
        Json{{"surum", std::string(utf8::cut_chars(utf8::sanitize(*surum), MAX_SURUM_CHARS))},
             {"yol", *yol}};
  } else if (*sonuc == "kurulamadi" || *sonuc == "koptu") {
    const auto aktarma = call.body.find("aktarma");
    if (aktarma == call.body.end() || !aktarma->is_boolean()) return bad_request();
    result.details = Json{{"aktarma", aktarma->get<bool>()}};
  } else {
    return bad_request();
  }

  auto& results = holder->session->results;
  const bool known = std::any_of(results.begin(), results.end(),
                                 [&](const ConnectionResult& r) { return r.sonuc == *sonuc; });
  if (!known) results.push_back(std::move(result));
  return SupportReply{};
}

// POST "/oturum/not" {"anahtar", "not"} from the technician -> {"not"}: the connection's note,
// trimmed, at most 500 characters (an empty one removes it); it shows in the connecting
// account's history.
SupportReply SupportServer::session_note(Call& call) {
  const auto holder = find_key(call.body, "anahtar");
  if (!holder) return bad_key();
  if (holder->side != Side::technician) return wrong_side();
  const auto note = text_member(call.body, "not");
  if (!note) return bad_request();
  const std::string text(utf8::trim_white_space(utf8::sanitize(*note)));
  if (utf8::count_chars(text) > MAX_SESSION_NOTE_CHARS) return error_reply(400, "Not çok uzun.");
  Session& session = *holder->session;
  if (session.history) accounts_.set_connection_note(*session.history, text);
  if (session.team_log) teams_.set_note(*session.team_log, text);
  return SupportReply{200, Json{{"not", text}}};
}

// POST "/oturum/baglan" with "Authorization: Bearer <token>" and {"kimlik", "parola"} or
// {"kimlik", "davet"} -> {"baglanti_anahtari", "ice", "kimlik"}.
SupportReply SupportServer::connect_technician(Call& call) {
  const auto token = technician_token(call);
  if (!token) return not_signed_in();
  const auto kimlik = text_member(call.body, "kimlik");
  if (!kimlik) return bad_request();
  const std::string token_digest = secret_digest(*token);
  const auto found = sessions_.find(*kimlik);
  Session* session = found == sessions_.end() ? nullptr : found->second.get();

  Invitation* invitation = nullptr;
  if (call.body.contains("davet")) {
    const auto kod = text_member(call.body, "davet");
    if (!kod) return bad_request();
    const auto it = invitations_.find(*kod);
    if (it != invitations_.end()) invitation = it->second.get();
    // Only the technician who made the invitation may use it, and only for the computer that
    // attached it.
    if (invitation == nullptr || !invitation->valid(call.now) ||
        !equal_secrets(invitation->owner_digest, token_digest) || invitation->kimlik != *kimlik ||
        session == nullptr || session->ended) {
      return error_reply(403, "Davet geçersiz ya da süresi dolmuş.");
    }
  } else {
    const auto parola = text_member(call.body, "parola");
    if (!parola) return bad_request();
    // An unknown ID and a wrong password get the same answer, so IDs cannot be probed.
    if (session == nullptr || session->ended) return wrong_credentials();
    if (!equal_secrets(*parola, session->parola)) {
      // Guessing is cut short while the ID waits; a live connection is never ended by a
      // stranger's wrong guesses.
      if (session->waiting() && ++session->wrong_passwords >= options_.max_wrong_passwords) {
        end_session(*session, WRONG_PASSWORDS, call.now);
      }
      return wrong_credentials();
    }
  }
  // A second technician may not take over a live connection: the host would accept that one's
  // offers without asking its user again.
  if (!session->waiting()) {
    return error_reply(409, "Bu bilgisayara şu anda başka bir bağlantı var.");
  }

  const std::string technician_key = random_key();
  session->technician_key_digest = secret_digest(technician_key);
  keys_[session->technician_key_digest] = found->second;
  session->baglanan = person_for(*token);
  session->history = accounts_.record_connection(*token, session->kimlik, CONNECTED);
  session->davet = invitation != nullptr;
  if (invitation != nullptr) invitation->used = true;
  session->durum = std::string(CONNECTED);
  session->connection_ends = call.now + options_.connection_limit;
  connection_starts_.push_back(call.now);
  session->changed.notify_all();
  return SupportReply{200, Json{{"baglanti_anahtari", technician_key},
                                {"ice", Json::array()},
                                {"kimlik", session->kimlik}}};
}

// POST "/davet/bagla" {"ev": host key, "kod"} -> {"ad", "eposta"} of the inviting technician.
SupportReply SupportServer::attach_invitation(Call& call) {
  const auto holder = find_key(call.body, "ev");
  if (!holder) return bad_key();
  if (holder->side != Side::host) return wrong_side();
  const auto kod = text_member(call.body, "kod");
  if (!kod) return bad_request();
  const auto it = invitations_.find(*kod);
  if (it == invitations_.end() || !it->second->valid(call.now)) return unknown_invitation();
  Invitation& invitation = *it->second;
  Session& session = *holder->session;
  if (!session.waiting()) return error_reply(409, "Oturum bağlantı beklemiyor.");
  if (!invitation.kimlik.empty() && invitation.kimlik != session.kimlik) {
    const auto other = sessions_.find(invitation.kimlik);
    if (other != sessions_.end() && other->second->waiting()) {
      return error_reply(409, "Davet başka bir bilgisayarda kullanılıyor.");
    }
  }
  invitation.kimlik = session.kimlik;
  return SupportReply{200, Json{{"ad", invitation.owner.ad}, {"eposta", invitation.owner.eposta}}};
}

// POST "/davet/olustur" with a bearer token, {} -> {"adres", "kod"}.
SupportReply SupportServer::create_invitation(Call& call) {
  const auto token = technician_token(call);
  if (!token) return not_signed_in();
  if (invitations_.size() >= MAX_INVITATIONS) return error_reply(503, "Sunucu meşgul.");
  std::string kod;
  do {
    kod = random_invite_code();
  } while (invitations_.contains(kod));
  auto invitation = std::make_unique<Invitation>();
  invitation->owner_digest = secret_digest(*token);
  invitation->owner = person_for(*token);
  invitation->expires = call.now + options_.invitation_lifetime;
  invitations_[kod] = std::move(invitation);
  // The invited person downloads the program under a name that carries the code: the Linux
  // executable's own name, without a Windows extension.
  const std::string adres = options_.download_origin + "/indir/BrisundalZuza_Davet_" + kod;
  return SupportReply{200, Json{{"adres", adres}, {"kod", kod}}};
}

// POST "/davet/durum" with the creator's token, {"kod"} -> {"durum": "gecersiz"} or
// {"durum": "bekliyor", "kalan_sn", "kimlik" once a waiting computer has attached it}.
SupportReply SupportServer::invitation_state(Call& call) {
  const auto token = technician_token(call);
  if (!token) return not_signed_in();
  const auto kod = text_member(call.body, "kod");
  if (!kod) return bad_request();
  const auto it = invitations_.find(*kod);
  if (it == invitations_.end() || !equal_secrets(it->second->owner_digest, secret_digest(*token))) {
    return unknown_invitation();
  }
  const Invitation& invitation = *it->second;
  if (!invitation.valid(call.now)) return SupportReply{200, Json{{"durum", "gecersiz"}}};
  Json reply{{"durum", WAITING}, {"kalan_sn", whole_seconds_left(invitation.expires, call.now)}};
  if (!invitation.kimlik.empty()) {
    const auto session = sessions_.find(invitation.kimlik);
    if (session != sessions_.end() && session->second->waiting()) {
      reply["kimlik"] = invitation.kimlik;
    }
  }
  return SupportReply{200, std::move(reply)};
}

// POST "/davet/iptal" with the creator's token, {"kod"} -> {}.
SupportReply SupportServer::cancel_invitation(Call& call) {
  const auto token = technician_token(call);
  if (!token) return not_signed_in();
  const auto kod = text_member(call.body, "kod");
  if (!kod) return bad_request();
  const auto it = invitations_.find(*kod);
  if (it == invitations_.end() || !equal_secrets(it->second->owner_digest, secret_digest(*token))) {
    return unknown_invitation();
  }
  it->second->cancelled = true;
  return SupportReply{};
}

// ---- Enrolled computers: the device long-poll and the unattended connections it carries

// POST "/cihaz/bekle" (see DeviceBook::begin_poll) -> {} or {"yardim_anahtari"} and, when a
// technician asked for a connection, {"istek": {"baglanan", "ev_anahtari", "ice", "kimlik"}}.
// Held until a request comes or the long-poll limit passes, unless there is a new help key.
SupportReply SupportServer::device_wait(Call& call) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  DeviceBook::PollStart start = devices_.begin_poll(call.body, now_s, call.now);
  if (start.refusal) return *start.refusal;
  const auto ag = call.body.find("ag");
  wake_.note_survey(start.kimlik, ag == call.body.end() ? Json::array() : *ag, call.now);

  // A new help key goes out at once: the program's help requests need it.
  const auto deadline = start.reply.empty() ? call.now + options_.long_poll_limit : call.now;
  std::optional<Json> istek;
  for (;;) {
    auto& waiting = device_requests_[start.kimlik];
    while (!istek && !waiting.empty()) {
      DeviceRequest next = std::move(waiting.front());
      waiting.pop_front();
      const auto session = next.session.lock();
      if (session && !session->ended) istek = std::move(next.istek);
    }
    if (istek || wake_.has_order(start.kimlik) || stopping_ || !devices_.enrolled(start.kimlik) ||
        Clock::now() >= deadline)
      break;
    devices_changed_.wait_until(call.lock, deadline);
  }
  devices_.end_poll(start.kimlik, Clock::now());
  if (stopping_) return error_reply(503, "Sunucu kapanıyor.");
  if (!devices_.enrolled(start.kimlik))
    return error_reply(401, "Bu bilgisayar bir hesaba kayıtlı değil.");
  if (istek) start.reply["istek"] = std::move(*istek);
  if (auto order = wake_.take_order(start.kimlik)) start.reply["uyandir"] = std::move(*order);
  return SupportReply{200, std::move(start.reply)};
}

// POST "/bilgisayarlarim/baglan" with the account's token, {"kimlik"} -> {"baglanti_anahtari",
// "ice", "kimlik"}: opens a session that is connected from the start and hands its host side to
// the computer's next "/cihaz/bekle" as "istek". Only the account that enrolled the computer may
// connect to it; the host asks nobody.
SupportReply SupportServer::connect_device(Call& call) {
  const auto token = technician_token(call);
  const auto person = token ? accounts_.person(*token) : std::nullopt;
  if (!person) return not_signed_in();
  const auto kimlik = text_member(call.body, "kimlik");
  if (!kimlik) return bad_request();
  // The account's own computers and those its teams share with it.
  const auto visible = visible_computer(person->eposta, call.body);
  if (!visible) return error_reply(404, "Bilgisayar bulunamadı.");
  DeviceBook::Device& device = *visible->device;
  if (!devices_.view(device, call.now).cevrimici) return error_reply(409, "Bilgisayar çevrimdışı.");
  auto& recent = device_connects_[person->eposta];
  while (!recent.empty() && call.now - recent.front() >= std::chrono::minutes(1)) recent.pop_front();
  if (recent.size() >= options_.device_connects_per_minute)
    return error_reply(429, "Çok sık bağlantı isteği; biraz bekleyip yeniden deneyin.");
  if (sessions_.size() >= MAX_SESSIONS) return error_reply(503, "Sunucu meşgul.");

  auto session = std::make_shared<Session>();
  session->kimlik = *kimlik;
  const std::string host_key = random_key();
  const std::string technician_key = random_key();
  session->host_key_digest = secret_digest(host_key);
  session->technician_key_digest = secret_digest(technician_key);
  session->baglanan = *person;
  session->history = accounts_.record_connection(*token, session->kimlik, CONNECTED, device.ad);
  session->owner = device.eposta;
  const std::int64_t wall = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  session->team_log = teams_.log_connection(device.eposta, person->eposta, person->ad, device.ad, wall);
  device.son_baglanti = wall;
  recent.push_back(call.now);
  connection_starts_.push_back(call.now);
  session->durum = std::string(CONNECTED);
  session->id_expires = call.now;
  session->connection_ends = call.now + options_.connection_limit;
  keys_[session->host_key_digest] = session;
  keys_[session->technician_key_digest] = session;
  // Kept under a name of its own: the computer's ID opens no password session.
  std::string name;
  do name = "cihaz-" + random_session_id();
  while (sessions_.contains(name));
  sessions_[name] = session;
  devices_.answer_help(*kimlik);  // a connection answers the computer's help request

  Json istek{{"baglanan", {{"ad", person->ad}, {"eposta", person->eposta}}},
             {"ev_anahtari", host_key},
             {"ice", Json::array()},
             {"kimlik", *kimlik}};
  device_requests_[*kimlik].push_back(DeviceRequest{std::move(istek), session});
  devices_changed_.notify_all();
  return SupportReply{200, Json{{"baglanti_anahtari", technician_key},
                                {"ice", Json::array()},
                                {"kimlik", *kimlik}}};
}

}  // namespace bz::testing
