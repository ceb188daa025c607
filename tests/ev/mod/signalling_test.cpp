// The connected-phase signalling long-poll against the scripted support server over real HTTPS
// (private network namespace), and the connection log. The program clock runs 20 times faster.

#include "ev/mod/signalling.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <future>

#include "ev/mod/connection_log.h"
#include "ev/mod/session_api.h"
#include "ev/mod/session_rules.h"
#include "ortak/clock.h"
#include "peer_fakes.h"
#include "support/scripted_server.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using bz::testing::Reply;
using bz::testing::ScriptedServer;
using testing::wait_until;

class SignallingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_program_clock(std::make_shared<ScaledClock>(20)); }

  std::future<void> start(std::int64_t son) {
    SignallingArgs args{.session_key = "k",
                        .son = son,
                        .offers = offers_,
                        .session = session_,
                        .end_reason = end_reason_,
                        .ended = ended_,
                        .call = session_api_call};
    return asio::co_spawn(runtime().executor(), signalling_long_poll(std::move(args)),
                          asio::use_future);
  }

  std::vector<Json> polls() {
    std::vector<Json> out;
    for (const auto& r : server_.requests()) out.push_back(parse_json(r.body).value());
    return out;
  }

  ScriptedServer server_;
  std::shared_ptr<SupportSession> session_ = std::make_shared<SupportSession>(SessionOptions{});
  std::shared_ptr<PendingOfferSlot> offers_ = std::make_shared<PendingOfferSlot>();
  std::shared_ptr<EndReasonSlot> end_reason_ = std::make_shared<EndReasonSlot>();
  std::shared_ptr<SessionEnded> ended_ = std::make_shared<SessionEnded>();
};

TEST_F(SignallingTest, LastOfferWinsSonRisesAndKalanSnFollowsTheServer) {
  const Json first = Json::parse(R"({"durum":"bagli","kalan_sn":-3,"iletiler":[
      {"no":7,"ileti":{"tur":"offer","aciklama":{"sdp":"a"}}},
      {"no":9,"ileti":{"tur":"offer","aciklama":{"sdp":"b"}}},
      {"no":8,"ileti":{"tur":"answer","aciklama":{"sdp":"c"}}},
      {"ileti":{"tur":"offer"}}, {"no":"12"}, 5, {"no":2.5,"ileti":"x"}]})");
  server_.push("/api/oturum/bekle", Reply::json(200, first));
  // No "iletiler" at all: "kalan_sn" of 12.5 is not an integer and changes nothing.
  server_.push("/api/oturum/bekle", Reply::json(200, {{"durum", "bagli"}, {"kalan_sn", 12.5}}));
  server_.push("/api/oturum/bekle", Reply::json(200, {{"durum", "ev-kapatti"}}));
  auto done = start(3);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  const auto p = polls();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], Json::parse(R"({"anahtar":"k","durum":"bagli","son":3})"));
  EXPECT_EQ(p[1]["son"], 9);
  EXPECT_EQ(p[2]["son"], 9);
  // The offer without "aciklama" came last and wins as null.
  EXPECT_EQ(*offers_->lock(), Json(nullptr));
  EXPECT_EQ(session_->status.lock()->kalan_sn, -3);
  EXPECT_EQ(*end_reason_->lock(), "Oturum kapandı.");
}

TEST_F(SignallingTest, EveryEndStateGivesItsText) {
  const std::vector<std::pair<Json, std::string>> table = {
      {"sure-doldu", "Bağlantı süresi doldu."},
      {"yonetici-kesti", "Bağlantı Brisundal yönetimi tarafından kesildi."},
      {"baglanan-kapatti", "Bağlanan kişi bağlantıyı kapattı."},
      {"bekliyor", "Oturum kapandı."},
      {"ev-reddetti", "Oturum kapandı."},
      {Json(3), "Oturum kapandı."},
  };
  for (const auto& [durum, text] : table) {
    end_reason_->lock()->reset();
    server_.push("/api/oturum/bekle", Reply::json(200, {{"durum", durum}}));
    auto done = start(0);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << durum.dump();
    EXPECT_EQ(*end_reason_->lock(), text) << durum.dump();
  }
  // A reply that is not an object at all has no "durum" either.
  server_.push("/api/oturum/bekle", Reply::raw(200, "[1,2]"));
  auto done = start(0);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(*end_reason_->lock(), "Oturum kapandı.");
}

TEST_F(SignallingTest, FailedRequestsAreRetriedAfterFiveSecondsWithTheSameSon) {
  server_.push("/api/oturum/bekle",
               Reply::json(200, {{"durum", "bagli"}, {"iletiler", {{{"no", 6}}}}}));
  for (int i = 0; i < 3; ++i) server_.push("/api/oturum/bekle", Reply::json(500, {{"hata", "x"}}));
  server_.push("/api/oturum/bekle", Reply::json(200, {{"durum", "sure-doldu"}}));
  const auto before = std::chrono::steady_clock::now();
  auto done = start(0);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  // Three pauses of 5 s at 20 times speed.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 740ms);
  const auto p = polls();
  ASSERT_EQ(p.size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(p[i]["son"], 6) << i;
  EXPECT_EQ(*end_reason_->lock(), "Bağlantı süresi doldu.");
}

// A server that answers every "bagli" long-poll at once is asked at most once per
// MIN_POLL_INTERVAL, not dozens of times a second.
TEST_F(SignallingTest, InstantRepliesAreNotPolledFasterThanTheMinimumInterval) {
  // At 20 times speed the interval would be shorter than one HTTPS request here.
  set_program_clock(std::make_shared<ScaledClock>(4));
  struct Restore {
    ~Restore() { set_program_clock(std::make_shared<ScaledClock>(20)); }
  } restore;
  constexpr int INSTANT = 6;
  for (int i = 0; i < INSTANT; ++i)
    server_.push("/api/oturum/bekle", Reply::json(200, {{"durum", "bagli"}}));
  server_.push("/api/oturum/bekle", Reply::json(200, {{"durum", "sure-doldu"}}));
  auto done = start(0);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), INSTANT + 1u);
  // INSTANT gaps of at least the interval; one interval is left for the requests' own jitter.
  const auto interval = program_clock().real_span(MIN_POLL_INTERVAL);
  EXPECT_GE(requests.back().arrived - requests.front().arrived, (INSTANT - 1) * interval);
}

// The task would otherwise poll an ended session for as long as the server answers "bagli".
TEST_F(SignallingTest, StopsWhenItsSessionHasEndedEvenDuringAHeldPollOrARetry) {
  server_.hold("/api/oturum/bekle");
  auto done = start(0);
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  ended_->set();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(end_reason_->lock()->has_value());

  ended_ = std::make_shared<SessionEnded>();
  for (int i = 0; i < 50; ++i) server_.push("/api/oturum/bekle", Reply::json(503, {{"hata", "x"}}));
  auto retrying = start(0);
  ASSERT_TRUE(server_.wait_for_requests(3, 5s));
  ended_->set();
  ASSERT_EQ(retrying.wait_for(5s), std::future_status::ready);
}

TEST(ConnectionLog, LinesCountWholeSecondsAndKeepTheNewest40) {
  auto clock = std::make_shared<ScaledClock>(20);
  set_program_clock(clock);
  SupportSession session(SessionOptions{});
  const Instant start = program_clock().now() - 59'500ms;
  connection_log_append(session, start, "bağlandı");
  EXPECT_EQ(session.status.lock()->baglanti_gunlugu.back().substr(0, 4), "59s ");
  EXPECT_EQ(session.status.lock()->baglanti_gunlugu.back(), "59s bağlandı");
  for (int i = 1; i <= 40; ++i) connection_log_append(session, start, "satır " + std::to_string(i));
  const auto log = session.status.lock()->baglanti_gunlugu;
  ASSERT_EQ(log.size(), 40u);
  EXPECT_EQ(log.front().substr(log.front().find(' ') + 1), "satır 1");
  EXPECT_EQ(log.back().substr(log.back().find(' ') + 1), "satır 40");
}

}  // namespace
}  // namespace bz::mod
