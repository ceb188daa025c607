// The peer phase on an in-memory WebRTC stack, talking to the scripted support server over real
// HTTPS on 127.0.0.1:443 (private network namespace). The program clock runs 20 times faster, so
// the 45 s, 60 s and 20 s rules take a few seconds.

#include "ev/mod/peer_answerer.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <future>
#include <string>
#include <thread>

#include "ev/mod/peer_slots.h"
#include "ev/mod/session_api.h"
#include "ortak/clock.h"
#include "fake_data_channel.h"
#include "peer_fakes.h"
#include "support/scripted_server.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using bz::testing::Reply;
using bz::testing::ScriptedServer;
using testing::FakeStack;
using testing::wait_until;

const std::string LOST = "Bağlantı koptu.";
const std::string NEVER = "Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.";

class PeerAnswererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_program_clock(std::make_shared<ScaledClock>(20)); }

  void SetUp() override {
    for (int i = 0; i < 40; ++i) {
      server_.push("/api/oturum/sinyal", Reply::json(200, {{"no", i + 1}}));
      server_.push("/api/oturum/kapat", Reply::json(200, Json::object()));
      server_.hold("/api/oturum/bekle");
    }
  }

  // A frame every 5 ms until the phase stops its workers.
  static void fake_capture(cekirdek::CaptureHandles handles) {
    std::thread([h = std::move(handles)]() mutable {
      while (!h.stop->load()) {
        cekirdek::EncodedFrame frame{0, 0, 0, 1, 0x65};
        if (h.frames.try_put(std::move(frame)) == PutResult::CLOSED) return;
        std::this_thread::sleep_for(5ms);
      }
    }).detach();
  }

  std::future<std::string> start(Json offer = offer_json(0), Json ice = Json::array()) {
    ConnectedWorkers workers;  // the capture only: no sound, no clipboard watcher
    workers.start_capture = capture_ ? capture_ : fake_capture;
    AnswererDeps deps{
        .factory = stack_,
        .call = session_api_call,
        .close_end = close_session_end,
        .wait_for_offer = wait_result_slot,
        .routes = routes_,
        .workers = std::move(workers),
        .start_print_forwarder = {},
    };
    phase_ = std::make_unique<AnswererPhase>(std::move(deps));
    PeerPhaseStart begin{.offer = std::move(offer),
                         .session_key = "ev-anahtari",
                         .last_message_no = 4,
                         .ice = std::move(ice),
                         .device_request_mode = device_request_mode_};
    return asio::co_spawn(runtime().executor(), phase_->run(session_, std::move(begin)),
                          asio::use_future);
  }

  static Json offer_json(int n) {
    return Json{{"type", "offer"}, {"sdp", "v=0 teklif " + std::to_string(n)}};
  }

  // Hands the phase a newer offer through its signalling long-poll.
  void deliver_offer(int no, Json offer) {
    Json message = {{"no", no}, {"ileti", {{"tur", "offer"}, {"aciklama", std::move(offer)}}}};
    server_.release("/api/oturum/bekle",
                    Reply::json(200, {{"durum", "bagli"}, {"iletiler", Json::array({message})}}));
  }

  std::vector<std::string> log() {
    std::vector<std::string> lines;
    for (const auto& l : session_->status.lock()->baglanti_gunlugu) {
      lines.push_back(l.substr(l.find(' ') + 1));
    }
    return lines;
  }

  std::vector<Json> bodies(const std::string& path) {
    std::vector<Json> out;
    for (const auto& r : server_.requests()) {
      if (r.path == path) out.push_back(parse_json(r.body).value());
    }
    return out;
  }

  // Connects the attempt that `newer` newer offers while connecting lead to (attempt number
  // `newer`), leaves one more offer waiting in the slot and then loses the connection.
  void lose_connection_at_attempt(int newer, std::future<std::string>& done) {
    done = start();
    for (int n = 1; n <= newer; ++n) {
      ASSERT_TRUE(wait_until([&] {
        return stack_->count() == static_cast<std::size_t>(n) && stack_->at(n - 1)->answered;
      }));
      deliver_offer(10 + n, offer_json(n));
    }
    ASSERT_TRUE(wait_until([&] {
      return stack_->count() == static_cast<std::size_t>(newer) + 1 && stack_->at(newer)->answered;
    }));
    auto pc = stack_->at(newer);
    pc->report(PeerState::CONNECTED);
    ASSERT_TRUE(wait_until([&] { return pc->tracks[0]->samples.load() > 2; }));
    const std::size_t polls = bodies("/api/oturum/bekle").size();
    deliver_offer(30, offer_json(30));
    // The long-poll asks again only after it has put the offer into the slot.
    ASSERT_TRUE(wait_until([&] { return bodies("/api/oturum/bekle").size() > polls; }));
    pc->report(PeerState::FAILED);
  }

  ScriptedServer server_;
  std::shared_ptr<FakeStack> stack_ = std::make_shared<FakeStack>();
  std::shared_ptr<SupportSession> session_ = std::make_shared<SupportSession>(SessionOptions{});
  std::unique_ptr<AnswererPhase> phase_;
  // No "giris" channel is opened here.
  ChannelRoutes routes_{.control = {},
                       .file = {},
                       .explorer = {},
                       .microphone = {}};
  CaptureStarter capture_;
  bool device_request_mode_ = false;
};

TEST_F(PeerAnswererTest, AnswersAfterGatheringAndEndsWhenTheServerEndsTheSession) {
  Json ice = Json::array({{{"urls", {"stun:stun.example:3478", 5}}, {"username", "u"}},
                          {{"urls", "turn:tek.example"}}});
  auto done = start(offer_json(0), ice);
  ASSERT_TRUE(wait_until([&] { return stack_->count() == 1 && stack_->at(0)->answered; }));
  auto pc = stack_->at(0);
  EXPECT_EQ(pc->remote_sdp, "v=0 teklif 0");
  ASSERT_EQ(pc->ice_servers.size(), 2u);
  EXPECT_EQ(pc->ice_servers[0].urls, std::vector<std::string>{"stun:stun.example:3478"});
  EXPECT_EQ(pc->ice_servers[0].username, "u");
  EXPECT_TRUE(pc->ice_servers[1].urls.empty());
  ASSERT_EQ(pc->tracks.size(), 2u);
  EXPECT_EQ(pc->tracks[0]->spec_.id, "brisundal-ekran");
  EXPECT_EQ(pc->tracks[1]->spec_.stream_id, "brisundal-ses-iz");

  ASSERT_TRUE(wait_until([&] { return !bodies("/api/oturum/sinyal").empty(); }));
  EXPECT_EQ(
      bodies("/api/oturum/sinyal")[0],
      Json::parse(R"({"anahtar":"ev-anahtari","ileti":{"aciklama":{"sdp":"v=0 yanit adaylarla",)"
                  R"("type":"answer"},"tur":"answer"}})"));
  // The signalling long-poll starts from the waiting loop's "son".
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  ASSERT_TRUE(wait_until([&] { return !bodies("/api/oturum/bekle").empty(); }));
  EXPECT_EQ(bodies("/api/oturum/bekle")[0],
            Json::parse(R"({"anahtar":"ev-anahtari","durum":"bagli","son":4})"));

  pc->report(PeerState::CONNECTED);
  ASSERT_TRUE(wait_until([&] { return pc->tracks[0]->samples.load() > 3; }));
  EXPECT_EQ(session_->status.lock()->asama, Stage::connected);
  EXPECT_EQ(pc->tracks[0]->last_duration.load(), 33ms);
  EXPECT_TRUE(pc->tracks[0]->key_frame_flag);

  server_.release("/api/oturum/bekle",
                  Reply::json(200, {{"durum", "yonetici-kesti"}, {"kalan_sn", 77}}));
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), "Bağlantı Brisundal yönetimi tarafından kesildi.");
  EXPECT_EQ(session_->status.lock()->kalan_sn, 77);
  EXPECT_TRUE(pc->closed);
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "teklif alındı (deneme 0)", "yanıt gönderiliyor", "bağlandı",
                       "bağlantı bitti: Bağlantı Brisundal yönetimi tarafından kesildi."}));
  ASSERT_EQ(bodies("/api/oturum/kapat").size(), 1u);
  EXPECT_EQ(bodies("/api/oturum/kapat")[0],
            Json::parse(R"({"anahtar":"ev-anahtari","tanimiyorum":false})"));
}

TEST_F(PeerAnswererTest, NineNewerOffersWhileConnectingUseAttemptsOneToEightThenEnd) {
  stack_->gathers = false;  // also: every answer leaves after the 10 s gathering limit
  auto done = start();
  for (int n = 1; n <= 9; ++n) {
    ASSERT_TRUE(wait_until([&] {
      return stack_->count() == static_cast<std::size_t>(n) && stack_->at(n - 1)->answered &&
             bodies("/api/oturum/sinyal").size() == static_cast<std::size_t>(n);
    })) << "attempt "
        << n - 1;
    deliver_offer(10 + n, offer_json(n));
  }
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), LOST);
  EXPECT_EQ(stack_->count(), 9u);  // the ninth newer offer starts nothing
  EXPECT_EQ(stack_->at(8)->remote_sdp, "v=0 teklif 8");
  for (std::size_t i = 0; i < 9; ++i) EXPECT_TRUE(stack_->at(i)->closed) << i;
  const auto lines = log();
  std::vector<std::string> attempts;
  for (const auto& l : lines) {
    if (l.rfind("teklif alındı", 0) == 0) attempts.push_back(l);
  }
  ASSERT_EQ(attempts.size(), 9u);
  EXPECT_EQ(attempts[0], "teklif alındı (deneme 0)");
  EXPECT_EQ(attempts[8], "teklif alındı (deneme 8)");
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "aday toplama 10 sn'de bitmedi, eldekilerle devam"),
      9);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "bağlanırken daha yeni teklif geldi"), 9);
  EXPECT_EQ(bodies("/api/oturum/kapat").size(), 1u);
  // Every poll after the eighth newer offer (message 18) acknowledges it; the ninth (message 19)
  // ends the session, which may come before the next poll that would acknowledge it.
  const auto last_son = bodies("/api/oturum/bekle").back()["son"];
  EXPECT_TRUE(last_son == 18 || last_son == 19) << last_son;
}

// A connection that never forms is closed on the server as such ("kurulamadi"), so the technician
// and the history do not read it as a close by the person at the host.
TEST_F(PeerAnswererTest, FirstAttemptThatNeverConnectsEndsAfter45Seconds) {
  auto done = start();
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), NEVER);
  EXPECT_TRUE(stack_->at(0)->closed);
  EXPECT_EQ(log().back(), "45 sn içinde bağlanamadı");
  ASSERT_EQ(bodies("/api/oturum/kapat").size(), 1u);
  EXPECT_EQ(bodies("/api/oturum/kapat")[0],
            Json::parse(R"({"anahtar":"ev-anahtari","kurulamadi":true,"tanimiyorum":false})"));
}

TEST_F(PeerAnswererTest, LaterAttemptWaits60SecondsForAFurtherOfferThenEnds) {
  auto done = start();
  ASSERT_TRUE(wait_until([&] { return bodies("/api/oturum/sinyal").size() == 1; }));
  deliver_offer(5, offer_json(1));
  ASSERT_TRUE(wait_until([&] { return bodies("/api/oturum/sinyal").size() == 2; }));
  // Attempt 1 runs into the 45 s limit, then waits up to 60 s: an offer there is attempt 2.
  ASSERT_TRUE(wait_until([&] {
    const auto l = log();
    return !l.empty() && l.back() == "45 sn içinde bağlanamadı";
  }));
  deliver_offer(6, offer_json(2));
  ASSERT_TRUE(wait_until([&] { return bodies("/api/oturum/sinyal").size() == 3; }));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(done.get(), LOST);
  // 45 s of connect wait and 60 s of offer wait at 20 times speed.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 4s);
  const auto lines = log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "teklif alındı (deneme 2)"), lines.end());
  EXPECT_EQ(stack_->count(), 3u);
  // None of the attempts ever connected.
  ASSERT_EQ(bodies("/api/oturum/kapat").size(), 1u);
  EXPECT_EQ(bodies("/api/oturum/kapat")[0].value("kurulamadi", false), true);
}

TEST_F(PeerAnswererTest, StopWhileConnectingClosesWithTheUnknownPersonFlag) {
  auto done = start();
  ASSERT_TRUE(wait_until([&] { return bodies("/api/oturum/sinyal").size() == 1; }));
  session_->unknown_person = 1;
  session_->stop_requested = 1;
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(done.get(), "Bağlantı kesildi.");
  EXPECT_EQ(log().back(), "45 sn içinde bağlanamadı");
  ASSERT_EQ(bodies("/api/oturum/kapat").size(), 1u);
  EXPECT_EQ(bodies("/api/oturum/kapat")[0]["tanimiyorum"], true);
  // Ended by the person here, not by the network.
  EXPECT_FALSE(bodies("/api/oturum/kapat")[0].contains("kurulamadi"));
}

// A set-up failure ends with its text; the server session is closed too, so the technician does
// not wait for an answer that never comes.
TEST_F(PeerAnswererTest, SetUpFailuresEndWithTheirTextAndCloseOnTheServer) {
  // An empty SDP never reaches the stack (GStreamer's reader asserts on it).
  const Json empty_sdp = {{"sdp", ""}, {"type", "offer"}};
  for (const Json& offer :
       {Json("v=0"), Json(nullptr), Json(5), Json{{"type", "offer"}}, empty_sdp}) {
    auto done = start(offer);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(done.get(), "Bağlantı teklifi okunamadı.") << offer.dump();
  }
  for (std::size_t i = 0; i < stack_->count(); ++i) EXPECT_EQ(stack_->at(i)->remote_sdp, "");
  stack_->fail_remote = true;
  auto done = start();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(done.get(), "uzak açıklama reddedildi");
  EXPECT_EQ(bodies("/api/oturum/kapat").size(), 6u);
  EXPECT_TRUE(bodies("/api/oturum/sinyal").empty());
}

TEST_F(PeerAnswererTest, LostConnectionResumesWithTheNextOfferAsAttemptOneWithFreshState) {
  auto done = start();
  ASSERT_TRUE(wait_until([&] { return stack_->count() == 1 && stack_->at(0)->answered; }));
  stack_->at(0)->report(PeerState::CONNECTED);
  ASSERT_TRUE(wait_until([&] { return stack_->at(0)->tracks[0]->samples.load() > 2; }));
  // The offer is already waiting when the connection fails.
  deliver_offer(7, offer_json(1));
  ASSERT_TRUE(wait_until([&] { return bodies("/api/oturum/bekle").size() >= 2; }));
  stack_->at(0)->report(PeerState::FAILED);
  ASSERT_TRUE(wait_until([&] { return stack_->count() == 2 && stack_->at(1)->answered; }));
  EXPECT_EQ(stack_->at(1)->remote_sdp, "v=0 teklif 1");
  EXPECT_EQ(session_->status.lock()->asama, Stage::connecting);
  stack_->at(1)->report(PeerState::CONNECTED);
  ASSERT_TRUE(wait_until([&] { return stack_->at(1)->tracks[0]->samples.load() > 2; }));
  // A failing video write is a lost connection too; without an offer the session ends after
  // the 60 s wait.
  stack_->at(1)->tracks[0]->fail_writes = true;
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), LOST);
  // Each end says why the connection was taken as lost.
  const auto lines = log();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 8, lines.end()),
            (std::vector<std::string>{
                "kopma nedeni: bağlantı durumu: failed", "bağlantı bitti: Bağlantı koptu.",
                "teklif alındı (deneme 1)", "yanıt gönderiliyor", "bağlandı",
                "kopma nedeni: görüntü örneği kabul edilmedi", "bağlantı bitti: Bağlantı koptu.",
                "yeni teklif gelmedi (60 sn doldu)"}));
  ASSERT_EQ(bodies("/api/oturum/kapat").size(), 1u);
  // It had connected: a lost connection, not one that never formed.
  EXPECT_FALSE(bodies("/api/oturum/kapat")[0].contains("kurulamadi"));
}

// Resuming starts over at attempt number 1, so a connection made on the seventh newer offer is
// resumed as attempt 1; one made on the eighth is not resumed, even with an offer waiting.
TEST_F(PeerAnswererTest, ALostConnectionIsResumedAsAttemptOneUpToTheSeventhAttempt) {
  std::future<std::string> done;
  ASSERT_NO_FATAL_FAILURE(lose_connection_at_attempt(7, done));
  ASSERT_TRUE(wait_until([&] { return stack_->count() == 9 && stack_->at(8)->answered; }));
  EXPECT_EQ(stack_->at(8)->remote_sdp, "v=0 teklif 30");
  const auto lines = log();
  const auto lost = std::find(lines.begin(), lines.end(), "bağlantı bitti: Bağlantı koptu.");
  ASSERT_LT(lost + 1, lines.end());
  EXPECT_EQ(lost[1], "teklif alındı (deneme 1)");
  session_->stop_requested = 1;
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), "Bağlantı kesildi.");
}

TEST_F(PeerAnswererTest, ALostConnectionOnTheEighthAttemptEndsTheSession) {
  std::future<std::string> done;
  ASSERT_NO_FATAL_FAILURE(lose_connection_at_attempt(8, done));
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), LOST);
  EXPECT_EQ(stack_->count(), 9u);
  EXPECT_EQ(log().back(), "bağlantı bitti: Bağlantı koptu.");
  EXPECT_EQ(bodies("/api/oturum/kapat").size(), 1u);
}

// An unattended session's capabilities reach the technician's control channel; when the capture
// thread gives up, its reason goes into the log, ends the session and reaches the technician
// before the end, and the server is told.
TEST_F(PeerAnswererTest, CaptureThatGivesUpEndsTheSessionWithItsReasonInTheLog) {
  device_request_mode_ = true;
  // The control channel is only stored for the phase's messages; nothing reads it here.
  routes_.control = [](std::shared_ptr<DataChannel>,
                       std::shared_ptr<PeerLinkState>) -> asio::awaitable<void> { co_return; };
  auto give_up = std::make_shared<std::atomic<bool>>(false);
  capture_ = [give_up](cekirdek::CaptureHandles handles) {
    std::thread([h = std::move(handles), give_up]() mutable {
      while (!h.stop->load() && !give_up->load()) {
        cekirdek::EncodedFrame frame{0, 0, 0, 1, 0x65};
        if (h.frames.try_put(std::move(frame)) == PutResult::CLOSED) return;
        std::this_thread::sleep_for(5ms);
      }
      *h.failure->lock() = "kodlayıcı açılamadı";
    }).detach();
  };
  auto done = start();
  ASSERT_TRUE(wait_until([&] { return stack_->count() == 1 && stack_->at(0)->answered; }));
  auto pc = stack_->at(0);
  pc->report(PeerState::CONNECTED);
  auto channel = std::make_shared<bz::testing::FakeDataChannel>();
  asio::post(runtime().executor(), [e = pc->events, channel] { e->on_data_channel(channel); });
  ASSERT_TRUE(wait_until([&] { return !channel->sent().empty(); }));
  const Json bilgi = parse_json(channel->sent()[0]).value();
  EXPECT_EQ(bilgi["t"], "bilgi");
  EXPECT_EQ(bilgi["karart"], true);
  EXPECT_EQ(bilgi["bitince_kilit"], true);

  give_up->store(true);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), "kodlayıcı açılamadı");
  const auto lines = log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 2, lines.end()),
      (std::vector<std::string>{"kodlayıcı açılamadı", "bağlantı bitti: kodlayıcı açılamadı"}));
  EXPECT_EQ(channel->sent().back(), R"({"ileti":"kodlayıcı açılamadı","t":"bitti"})");
  EXPECT_EQ(bodies("/api/oturum/kapat").size(), 1u);
}

}  // namespace
}  // namespace bz::mod
