// The host session's lifecycle against the scripted support server on 127.0.0.1:443 (real HTTPS;
// the test runs in a private network namespace), with a scripted peer phase and fake host
// services. Sessions are started through the session commands as the command bridge would.

#include "ev/mod/host_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ev/mod/invitation_slot.h"
#include "ev/mod/session_commands.h"
#include "ev/mod/session_rules.h"
#include "session_fakes.h"
#include "support/scripted_server.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using bz::testing::RecordedRequest;
using bz::testing::Reply;
using bz::testing::ScriptedServer;
using testing::eventually;
using testing::FakeHostServices;
using testing::FakePeerPhase;
using testing::PeerRecord;
using testing::PeerScript;
using testing::reaches_stage;
using testing::status_of;

constexpr std::string_view OPEN = "/api/oturum/ac";
constexpr std::string_view WAIT = "/api/oturum/bekle";
constexpr std::string_view CLOSE = "/api/oturum/kapat";

const Json ICE = Json::parse(R"([{"urls":"stun:127.0.0.1:3478"}])");

Json opened_reply() {
  return Json{{"ev_anahtari", "k-1"}, {"ice", ICE}, {"kimlik", "123456789"}, {"parola", "Ab12cd"}};
}

Json offer_message(std::int64_t no, std::string sdp) {
  return Json{
      {"ileti", {{"aciklama", {{"sdp", std::move(sdp)}, {"type", "offer"}}}, {"tur", "offer"}}},
      {"no", no}};
}

// A technician has connected and sent a candidate and an offer.
Json connected_with_offer() {
  return Json{
      {"baglanan", {{"ad", "Teknisyen Ali"}, {"eposta", "ali@ornek.test"}}},
      {"davet", false},
      {"durum", "bagli"},
      {"iletiler",
       Json::array({Json{{"ileti", {{"aciklama", {{"c", 1}}}, {"tur", "candidate"}}}, {"no", 1}},
                    offer_message(2, "teklif-2")})},
      {"kalan_sn", 120}};
}

Json device_request(std::string key = "k-9") {
  return Json{{"baglanan", {{"ad", "Ayşe Yılmaz"}, {"eposta", "ayse@ornek.test"}}},
              {"ev_anahtari", std::move(key)},
              {"ice", ICE},
              {"kimlik", "987654321"},
              {"parola", "Zz99yy"}};
}

// Connects, optionally leaves a lock mode, log lines and a blanking window, then drops for good.
PeerScript lost_connection(std::optional<std::uint8_t> lock_mode = std::nullopt,
                           std::vector<std::string> log = {}, bool blanking_on = false) {
  PeerScript script;
  script.end = PeerScript::End::lost;
  script.lock_mode = lock_mode;
  script.log = std::move(log);
  script.blanking_on = blanking_on;
  return script;
}

class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_speed(1);
    *previous_session_outcome().lock() = std::nullopt;
  }

  void TearDown() override {
    // No session may outlive its test: it would talk to the next test's server.
    for (const auto& session : sessions_) {
      session->stop_requested.store(1);
      EXPECT_TRUE(reaches_stage(*session, Stage::ended)) << "a session did not end";
    }
    if (auto code = pending_invite_code().get()) pending_invite_code().take_if_equal(*code);
  }

  static void set_speed(double speed) { set_program_clock(std::make_shared<ScaledClock>(speed)); }

  HostSessionDeps deps(PeerScript script = {}) {
    HostSessionDeps d;
    d.peer_phase = std::make_unique<FakePeerPhase>(std::move(script), peer_);
    d.services = services_;
    return d;
  }

  std::shared_ptr<SupportSession> start(std::optional<bool> onay, PeerScript script = {}) {
    auto session = destek_al(onay, std::nullopt, session_slot(), deps(std::move(script)));
    sessions_.push_back(session);
    return session;
  }

  // A session started by a device connection request, as the device long-poll starts it.
  std::shared_ptr<SupportSession> start_device(Json request, PeerScript script = {}) {
    auto session = std::make_shared<SupportSession>(
        SessionOptions{.ask_approval = false, .long_lived_id = false});
    session_slot().replace(session);
    spawn_host_session(std::move(request), session, deps(std::move(script)));
    sessions_.push_back(session);
    return session;
  }

  std::vector<Json> bodies(std::string_view path) const {
    std::vector<Json> out;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.path == path) out.push_back(Json::parse(r.body));
    }
    return out;
  }

  bool ended(SupportSession& session) { return reaches_stage(session, Stage::ended); }

  ScriptedServer server_;
  std::shared_ptr<PeerRecord> peer_ = std::make_shared<PeerRecord>();
  std::shared_ptr<FakeHostServices> services_ = std::make_shared<FakeHostServices>(peer_);
  std::vector<std::shared_ptr<SupportSession>> sessions_;
};

TEST_F(HostSessionTest, ApprovalAnswers) {
  enum class Act { yes, no, none, stop_unknown_person };
  struct Row {
    const char* name;
    Act act;
    double speed;
    std::string ileti;
    std::optional<Json> close;  // body of "/oturum/kapat", if one is posted
    bool peer_runs;
  };
  const Json refusal = {{"anahtar", "k-1"}, {"reddet", true}};
  const Row rows[] = {
      {"yes", Act::yes, 1, "Bağlantı teklifi okunamadı.", std::nullopt, true},
      {"no", Act::no, 1, "Bağlantı isteğini reddettiniz.", refusal, false},
      {"no answer in 30 s", Act::none, 1000,
       "Bağlantı isteğine 30 saniye içinde yanıt verilmediği için reddedildi.",
       Json{{"anahtar", "k-1"}, {"reddet", true}, {"yanitsiz", true}}, false},
      {"stop, unknown person", Act::stop_unknown_person, 1, "Destek oturumu kapatıldı.",
       Json{{"anahtar", "k-1"}, {"tanimiyorum", true}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    set_speed(row.speed);
    const std::size_t closes_before = bodies(CLOSE).size();
    const std::size_t runs_before = peer_->runs();
    server_.push(OPEN, Reply::json(200, opened_reply()));
    server_.push(WAIT, Reply::json(200, connected_with_offer()));
    server_.push(CLOSE, Reply::json(200, Json::object()));

    auto session = start(true);
    if (row.act != Act::none) {
      ASSERT_TRUE(reaches_stage(*session, Stage::approval));
      const SupportStatus asking = status_of(*session);
      EXPECT_EQ(asking.kimlik, "123456789");
      EXPECT_EQ(asking.parola, "Ab12cd");
      EXPECT_EQ(asking.baglanan_ad, "Teknisyen Ali");
      EXPECT_EQ(asking.baglanan_eposta, "ali@ornek.test");
      EXPECT_EQ(asking.kalan_sn, 120);
    }
    if (row.act == Act::yes) destek_onay(true);
    if (row.act == Act::no) destek_onay(false);
    if (row.act == Act::stop_unknown_person) destek_bitir(true);

    ASSERT_TRUE(ended(*session));
    const SupportStatus end = status_of(*session);
    EXPECT_EQ(end.ileti, row.ileti);
    EXPECT_EQ(end.parola, "");
    EXPECT_EQ(peer_->runs() - runs_before, row.peer_runs ? 1u : 0u);
    const auto closes = bodies(CLOSE);
    ASSERT_EQ(closes.size() - closes_before, row.close ? 1u : 0u);
    if (row.close) {
      EXPECT_EQ(closes.back(), *row.close);
    }
  }

  // The requests of the first row, and what the peer phase was handed after "yes".
  const auto opens = bodies(OPEN);
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0], Json({{"uzun", false}}));
  const auto waits = bodies(WAIT);
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits[0], Json({{"anahtar", "k-1"}, {"durum", "bekliyor"}, {"son", 0}}));
  std::lock_guard lock(peer_->mutex);
  ASSERT_EQ(peer_->starts.size(), 1u);
  const PeerPhaseStart& s = peer_->starts[0];
  EXPECT_EQ(s.offer, Json({{"sdp", "teklif-2"}, {"type", "offer"}}));
  EXPECT_EQ(s.session_key, "k-1");
  EXPECT_EQ(s.last_message_no, 2);
  EXPECT_EQ(s.ice, ICE);
  EXPECT_FALSE(s.device_request_mode);
  EXPECT_EQ(peer_->status_at_start[0].asama, Stage::connecting);
}

TEST_F(HostSessionTest, ServerRepliesThatEndTheSession) {
  struct Row {
    const char* name;
    Reply open;
    std::optional<Reply> wait;  // nothing: no long-poll may be made
    std::string ileti;
  };
  const Row rows[] = {
      {"open fails", Reply::json(503, {{"hata", "Sunucu meşgul."}}), std::nullopt,
       "Sunucu meşgul."},
      {"no key", Reply::json(200, {{"kimlik", "1"}}), std::nullopt, "Sunucu yanıtı geçersiz."},
      {"key not text", Reply::json(200, {{"ev_anahtari", 7}}), std::nullopt,
       "Sunucu yanıtı geçersiz."},
      {"reply not an object", Reply::json(200, Json::array({"ev_anahtari"})), std::nullopt,
       "Sunucu yanıtı geçersiz."},
      {"id expired", Reply::json(200, opened_reply()), Reply::json(200, {{"durum", "sure-doldu"}}),
       "Kimliğin süresi doldu. Yeniden başlatın."},
      {"unknown durum", Reply::json(200, opened_reply()),
       Reply::json(200, {{"durum", "ev-kapatti"}}), "Destek oturumu kapandı."},
      {"durum missing", Reply::json(200, opened_reply()), Reply::json(200, Json::object()),
       "Destek oturumu kapandı."},
      {"durum not text", Reply::json(200, opened_reply()), Reply::json(200, {{"durum", 1}}),
       "Destek oturumu kapandı."},
      {"long-poll fails", Reply::json(200, opened_reply()),
       Reply::json(500, {{"hata", "Bakım yapılıyor."}}), "Bakım yapılıyor."},
      // A body without end is given up at the client's cap, as if no reply had come.
      {"open reply never ends", Reply::endless(200, R"({"ev_anahtari":")"), std::nullopt,
       "Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t waits_before = bodies(WAIT).size();
    server_.push(OPEN, row.open);
    if (row.wait) server_.push(WAIT, *row.wait);

    auto session = start(true);
    ASSERT_TRUE(ended(*session));
    EXPECT_EQ(status_of(*session).ileti, row.ileti);
    EXPECT_EQ(bodies(WAIT).size() - waits_before, row.wait ? 1u : 0u);
  }
  // None of these ends tells the server: it ended the session itself or never opened it.
  EXPECT_TRUE(bodies(CLOSE).empty());
  EXPECT_EQ(peer_->runs(), 0u);
}

TEST_F(HostSessionTest, MessagesAreReadInOrderTheLastOfferWinsAndSonIsTheHighestNumber) {
  server_.push(OPEN, Reply::json(200, opened_reply()));
  // First reply: no offer, numbers out of order and one that is no integer.
  server_.push(WAIT,
               Reply::json(200, Json{{"durum", "bekliyor"},
                                     {"iletiler", Json::array({
                                                      Json{{"no", 4}, {"ileti", {{"tur", "x"}}}},
                                                      Json{{"no", 7}},
                                                      Json{{"no", 5}, {"ileti", "?"}},
                                                      Json{{"no", "9"}},
                                                      Json("not an object"),
                                                  })}}));
  // Second reply: three offers numbered 4, 7, 5 after the technician connected.
  Json second = {{"durum", "bagli"}, {"kalan_sn", 12.5}};
  second["iletiler"] = Json::array(
      {offer_message(8, "teklif-8"), offer_message(10, "teklif-10"), offer_message(9, "teklif-9")});
  server_.push(WAIT, Reply::json(200, second));

  auto session = start(false);
  ASSERT_TRUE(ended(*session));
  const auto waits = bodies(WAIT);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[1], Json({{"anahtar", "k-1"}, {"durum", "bekliyor"}, {"son", 7}}));
  std::lock_guard lock(peer_->mutex);
  ASSERT_EQ(peer_->starts.size(), 1u);
  EXPECT_EQ(peer_->starts[0].offer["sdp"], "teklif-9");
  EXPECT_EQ(peer_->starts[0].last_message_no, 10);
  // Without approval the stage stays where the waiting left it; a fraction gives 0.
  EXPECT_EQ(peer_->status_at_start[0].asama, Stage::connecting);
  EXPECT_EQ(peer_->status_at_start[0].kalan_sn, 0);
}

// A server that answers every long-poll at once is asked at most once per MIN_POLL_INTERVAL,
// not dozens of times a second.
TEST_F(HostSessionTest, InstantRepliesAreNotPolledFasterThanTheMinimumInterval) {
  set_speed(5);
  constexpr int INSTANT = 6;
  server_.push(OPEN, Reply::json(200, opened_reply()));
  for (int i = 0; i < INSTANT; ++i) server_.push(WAIT, Reply::json(200, {{"durum", "bekliyor"}}));
  server_.hold(WAIT);

  auto session = start(false);
  ASSERT_TRUE(eventually([&] { return bodies(WAIT).size() == INSTANT + 1; }));

  std::vector<std::chrono::steady_clock::time_point> arrivals;
  for (const RecordedRequest& r : server_.requests()) {
    if (r.path == WAIT) arrivals.push_back(r.arrived);
  }
  // INSTANT gaps of at least the interval; one interval is left for the requests' own jitter.
  const auto interval = program_clock().real_span(MIN_POLL_INTERVAL);
  EXPECT_GE(arrivals.back() - arrivals.front(), (INSTANT - 1) * interval);
}

// A reply that brought news (the technician connected, a message came) is followed by the next
// poll at once, since the offer usually follows the connection within milliseconds; a second
// reply with news right after an unpaced poll keeps the interval, so a server that answers at once
// with news is still asked at most twice per interval. `gaps` compares each long-poll's arrival
// with the one before.
TEST_F(HostSessionTest, NewsIsFollowedAtOnceButAtMostTwicePerInterval) {
  enum class Gap { at_once, paced };
  const Json connected = {{"baglanan", {{"ad", "Teknisyen Ali"}, {"eposta", "ali@ornek.test"}}},
                          {"davet", false},
                          {"durum", "bagli"},
                          {"kalan_sn", 120}};
  const Json messages =
      Json::array({Json{{"ileti", {{"aciklama", {{"c", 1}}}, {"tur", "candidate"}}}, {"no", 1}}});
  Json candidate = connected;
  candidate["iletiler"] = messages;
  const Json waiting_message = {{"durum", "bekliyor"}, {"iletiler", messages}};
  struct Row {
    const char* name;
    std::vector<Json> replies;  // before connected_with_offer()
    std::vector<Gap> gaps;
  };
  const Row rows[] = {
      {"technician connected", {connected}, {Gap::at_once}},
      {"a message while waiting", {waiting_message}, {Gap::at_once}},
      {"news twice in a row", {connected, candidate}, {Gap::at_once, Gap::paced}},
  };
  // A slow program clock: the interval is 4 s of real time, far above an answer's own delay.
  set_speed(0.25);
  const auto interval = program_clock().real_span(MIN_POLL_INTERVAL);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t runs_before = peer_->runs();
    const std::size_t requests_before = server_.requests().size();
    server_.push(OPEN, Reply::json(200, opened_reply()));
    for (const Json& reply : row.replies) server_.push(WAIT, Reply::json(200, reply));
    server_.push(WAIT, Reply::json(200, connected_with_offer()));

    auto session = start(false);
    ASSERT_TRUE(ended(*session));
    EXPECT_EQ(peer_->runs() - runs_before, 1u);
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    const auto requests = server_.requests();
    for (std::size_t i = requests_before; i < requests.size(); ++i) {
      if (requests[i].path == WAIT) arrivals.push_back(requests[i].arrived);
    }
    ASSERT_EQ(arrivals.size(), row.gaps.size() + 1);
    for (std::size_t i = 0; i < row.gaps.size(); ++i) {
      const auto gap = arrivals[i + 1] - arrivals[i];
      if (row.gaps[i] == Gap::at_once) {
        EXPECT_LT(gap, interval / 2) << "poll " << i + 2;
      } else {
        EXPECT_GE(gap, interval * 3 / 4) << "poll " << i + 2;
      }
    }
  }
}

// A stop must not wait for a held long-poll to return: the session closes on the server within
// one polling slice and ends while the long-poll is still held. The user's "I don't know this
// person" goes with the close.
TEST_F(HostSessionTest, StopWhileLongPollIsHeld) {
  struct Row {
    const char* name;
    bool device;
    bool tanimiyorum;
    std::string ileti;
  };
  const Row rows[] = {
      {"asked session, unknown person", false, true, "Destek oturumu kapatıldı."},
      {"asked session", false, false, "Destek oturumu kapatıldı."},
      {"device request, unknown person", true, true, "Bağlantı kesildi."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t waits_before = bodies(WAIT).size();
    const std::size_t closes_before = bodies(CLOSE).size();
    server_.hold(WAIT);
    server_.push(CLOSE, Reply::json(200, Json::object()));
    std::shared_ptr<SupportSession> session;
    if (row.device) {
      session = start_device(device_request("k-1"));
    } else {
      server_.push(OPEN, Reply::json(200, opened_reply()));
      session = start(true);
    }
    ASSERT_TRUE(eventually([&] { return bodies(WAIT).size() == waits_before + 1; }));

    destek_bitir(row.tanimiyorum);
    ASSERT_TRUE(ended(*session)) << "the stop waited for the held long-poll";
    EXPECT_EQ(status_of(*session).ileti, row.ileti);
    const auto closes = bodies(CLOSE);
    ASSERT_EQ(closes.size(), closes_before + 1);
    EXPECT_EQ(closes.back(), Json({{"anahtar", "k-1"}, {"tanimiyorum", row.tanimiyorum}}));

    // The abandoned long-poll is answered now; its reply is dropped and nothing follows it.
    server_.release(WAIT, Reply::json(200, connected_with_offer()));
    ASSERT_TRUE(server_.wait_for_requests(server_.requests().size(), 1s));
    EXPECT_EQ(bodies(WAIT).size(), waits_before + 1);
    EXPECT_EQ(status_of(*session).ileti, row.ileti);
  }
  EXPECT_EQ(peer_->runs(), 0u);
}

TEST_F(HostSessionTest, ConnectionRequestSkipsOpeningAndApproval) {
  // A code held for an invitation is no business of an unattended session, even when the server
  // marks its connection as an invitation.
  const std::string code = "Ab3_-Ab3_-Ab3_-Z";
  pending_invite_code().replace(code);
  services_->locked = true;
  Json reply = connected_with_offer();
  reply["davet"] = true;
  server_.push(WAIT, Reply::json(200, reply));
  server_.push(CLOSE, Reply::json(200, Json::object()));

  auto session = start_device(device_request(), lost_connection(LOCK_NEVER));
  ASSERT_TRUE(ended(*session));

  EXPECT_TRUE(bodies(OPEN).empty());
  const auto waits = bodies(WAIT);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], Json({{"anahtar", "k-9"}, {"durum", "bagli"}, {"son", 0}}));
  EXPECT_EQ(bodies(CLOSE), std::vector<Json>({{{"anahtar", "k-9"}, {"tanimiyorum", false}}}));
  EXPECT_EQ(services_->secure_desktop_calls, 1);
  EXPECT_EQ(session->explorer_permission, EXPLORER_GRANTED);
  EXPECT_EQ(pending_invite_code().get(), code);

  std::lock_guard lock(peer_->mutex);
  ASSERT_EQ(peer_->starts.size(), 1u);
  EXPECT_TRUE(peer_->starts[0].device_request_mode);
  EXPECT_EQ(peer_->starts[0].session_key, "k-9");
  EXPECT_EQ(peer_->starts[0].ice, ICE);
  const SupportStatus& at_start = peer_->status_at_start[0];
  EXPECT_EQ(at_start.asama, Stage::connecting);
  EXPECT_TRUE(at_start.katilimsiz);
  EXPECT_TRUE(at_start.gezgin_izinli);
  EXPECT_EQ(at_start.kimlik, "987654321");
  EXPECT_EQ(at_start.baglanan_ad,
            "Teknisyen Ali");  // the long-poll's person replaces the request's
  EXPECT_EQ(status_of(*session).ileti, "Bağlantı koptu.");
}

// The technician gets 60 s to arrive; the limit is looked at between long-polls, so a long-poll
// that is still out at 60 s runs to its end and an offer it brings is taken.
TEST_F(HostSessionTest, ConnectionRequestArrivalLimit) {
  struct Row {
    const char* name;
    Json reply;
    std::string ileti;
    bool closes;
  };
  Json late_offer = connected_with_offer();
  const Row rows[] = {
      {"nobody came", Json{{"durum", "bagli"}, {"iletiler", Json::array()}},
       "Bağlanan taraf gelmedi.", true},
      {"offer on the last long-poll", late_offer, "Bağlantı teklifi okunamadı.", false},
  };
  set_speed(100);  // 60 s take 0.6 s
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t closes_before = bodies(CLOSE).size();
    const std::size_t waits_before = bodies(WAIT).size();
    // Answered after 1.5 s of real time, 150 s on the session's clock.
    server_.push(WAIT, Reply::json(200, row.reply).after(1500ms));
    server_.push(CLOSE, Reply::json(200, Json::object()));

    auto session = start_device(device_request());
    ASSERT_TRUE(ended(*session));
    EXPECT_EQ(status_of(*session).ileti, row.ileti);
    EXPECT_EQ(bodies(WAIT).size(), waits_before + 1);
    const auto closes = bodies(CLOSE);
    ASSERT_EQ(closes.size(), closes_before + (row.closes ? 1 : 0));
    if (row.closes) {
      EXPECT_EQ(closes.back(), Json({{"anahtar", "k-9"}, {"tanimiyorum", false}}));
    }
  }
}

// The technician of a connection request is waiting for the answer: a long-poll that got no
// reply at all is made again, a reply of the server's own still ends the session. Two polls in a
// row go without a reply, so that libcurl's own second try of a kept connection cannot hide one.
TEST_F(HostSessionTest, ConnectionRequestLongPollWithoutReplyIsMadeAgain) {
  struct Row {
    const char* name;
    std::vector<Reply> waits;
    std::size_t peer_runs;
    std::string ileti;
  };
  const Row rows[] = {
      {"no reply twice",
       {Reply::close(), Reply::close(), Reply::json(200, connected_with_offer())},
       1,
       "Bağlantı koptu."},
      {"the server's error",
       {Reply::json(500, {{"hata", "Bakım yapılıyor."}})},
       0,
       "Bakım yapılıyor."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t waits_before = bodies(WAIT).size();
    const std::size_t runs_before = peer_->runs();
    for (const Reply& reply : row.waits) server_.push(WAIT, reply);
    if (row.peer_runs > 0) server_.push(CLOSE, Reply::json(200, Json::object()));

    auto session = start_device(device_request(), lost_connection());
    ASSERT_TRUE(ended(*session));
    EXPECT_EQ(status_of(*session).ileti, row.ileti);
    EXPECT_EQ(bodies(WAIT).size() - waits_before, row.waits.size());
    EXPECT_EQ(peer_->runs() - runs_before, row.peer_runs);
  }
}

TEST_F(HostSessionTest, ConnectionRequestWithoutKeyEndsAtOnce) {
  const Json requests[] = {Json::object(), Json{{"ev_anahtari", nullptr}},
                           Json{{"ev_anahtari", 12}}, Json::array({"ev_anahtari"}), Json("k")};
  for (const Json& request : requests) {
    SCOPED_TRACE(request.dump());
    auto session = start_device(request);
    ASSERT_TRUE(ended(*session));
    EXPECT_EQ(status_of(*session).ileti, "Sunucu yanıtı geçersiz.");
  }
  EXPECT_TRUE(server_.requests().empty());
}

// The encoder engine a session keeps between its connections goes with the session's end, not
// with the next session.
TEST_F(HostSessionTest, TheEndLetsTheKeptEncoderGo) {
  auto session = start_device(Json::object());
  EXPECT_FALSE(SupportSession(SessionOptions{}).encoders->closed());
  ASSERT_TRUE(ended(*session));
  EXPECT_TRUE(session->encoders->closed());
}

TEST_F(HostSessionTest, LockAfterSessionRule) {
  struct Row {
    const char* name;
    bool device;
    std::uint8_t mode;
    bool locked_at_start;
    bool locks;
  };
  const Row rows[] = {
      {"otomatik, locked at start", true, LOCK_AUTOMATIC, true, true},
      {"otomatik, not locked at start", true, LOCK_AUTOMATIC, false, false},
      {"her", true, LOCK_ALWAYS, false, true},
      {"yok", true, LOCK_NEVER, true, false},
      {"her in a session of destek_al", false, LOCK_ALWAYS, true, false},
  };
  services_->lock_fails = true;  // a failed lock changes nothing for the session
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    services_->locked = row.locked_at_start;
    const int locks_before = services_->lock_calls;
    if (!row.device) server_.push(OPEN, Reply::json(200, opened_reply()));
    server_.push(WAIT, Reply::json(200, connected_with_offer()));
    server_.push(CLOSE, Reply::json(200, Json::object()));
    const PeerScript script = lost_connection(row.mode, {}, true);

    auto session = row.device ? start_device(device_request(), script) : start(false, script);
    ASSERT_TRUE(ended(*session));
    EXPECT_EQ(services_->lock_calls - locks_before, row.locks ? 1 : 0);
    // Blanking is switched off at every end, before the lock.
    EXPECT_FALSE(services_->blanking_up_at_lock);
    EXPECT_EQ(*session->blanking_handle.lock(), nullptr);
    const SupportStatus end = status_of(*session);
    EXPECT_FALSE(end.karartma);
    EXPECT_EQ(end.ileti, "Bağlantı koptu.");
  }
  EXPECT_EQ(services_->blanking_starts, 0);
}

TEST_F(HostSessionTest, TwoSessionsInTurn) {
  // The first session connects and runs until the user ends it, not knowing the technician.
  server_.push(OPEN, Reply::json(200, opened_reply()));
  server_.push(WAIT, Reply::json(200, connected_with_offer()));
  server_.push(CLOSE, Reply::json(200, Json::object()));
  const std::vector<std::string> log = {"0 sn: bağlanıyor", "1 sn: bağlandı"};
  PeerScript connected;
  connected.end = PeerScript::End::until_stop;
  connected.connect_after = 50ms;
  connected.log = log;
  auto first = start(false, connected);
  ASSERT_TRUE(reaches_stage(*first, Stage::connected));
  EXPECT_EQ(status_of(*first).onceki_ileti, "");
  EXPECT_TRUE(status_of(*first).onceki_gunluk.empty());
  destek_bitir(true);
  ASSERT_TRUE(ended(*first));
  const std::string first_end = "Bağlantı kesildi ve bildirildi.";
  EXPECT_EQ(status_of(*first).ileti, first_end);
  EXPECT_EQ(bodies(CLOSE).back(), Json({{"anahtar", "k-1"}, {"tanimiyorum", true}}));

  server_.push(OPEN, Reply::json(200, opened_reply()));
  server_.hold(WAIT);
  server_.push(CLOSE, Reply::json(200, Json::object()));
  auto second = start(true);
  ASSERT_TRUE(reaches_stage(*second, Stage::waiting));
  SupportStatus waiting = status_of(*second);
  EXPECT_EQ(waiting.onceki_ileti, first_end);
  EXPECT_EQ(waiting.onceki_gunluk, log);
  EXPECT_EQ(waiting.ileti, "");
  EXPECT_TRUE(waiting.baglanti_gunlugu.empty());
  const std::string durum = destek_durum();
  EXPECT_NE(durum.find(R"("onceki_ileti":")" + first_end + '"'), std::string::npos) << durum;

  // A third session replaces the second, which is told to stop and closes on the server.
  server_.push(OPEN, Reply::json(503, {{"hata", "Sunucu meşgul."}}));
  auto third = start(true);
  ASSERT_TRUE(ended(*second));
  EXPECT_EQ(status_of(*second).ileti, "Destek oturumu kapatıldı.");
  EXPECT_EQ(status_of(*second).onceki_ileti, first_end);
  ASSERT_TRUE(ended(*third));
  EXPECT_EQ(session_slot().get(), third);
  EXPECT_EQ(bodies(CLOSE).back(), Json({{"anahtar", "k-1"}, {"tanimiyorum", false}}));
  server_.release(WAIT, Reply::json(200, Json{{"durum", "bekliyor"}}));
}

}  // namespace
}  // namespace bz::mod
