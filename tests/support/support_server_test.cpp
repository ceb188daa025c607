#include "support/support_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

namespace bz::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* TOKEN = "Bearer jeton-1";
constexpr const char* OTHER_TOKEN = "Bearer jeton-2";

SupportReply post(SupportServer& server, const std::string& path, const Json& body,
                  const std::string& authorization = "") {
  return server.handle(SupportRequest{path, authorization, dump_json(body)});
}

// Waits for a condition with a time limit instead of a fixed sleep.
template <class Pred>
bool eventually(Pred pred) {
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The result of a request run on another thread. One that does not come within the limit is a
// failure; stopping the server then releases it, so a broken wake-up fails fast instead of hanging.
template <class T>
T settle(std::future<T>& pending, SupportServer& server) {
  if (pending.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "the request was not answered in time";
    server.stop();
  }
  return pending.get();
}

struct HostSession {
  std::string kimlik;
  std::string parola;
  std::string key;
};

struct Connected {
  HostSession host;
  std::string technician_key;
};

HostSession open_session(SupportServer& server, bool uzun = false) {
  const SupportReply reply = post(server, "/oturum/ac", Json{{"uzun", uzun}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  return HostSession{json_text(reply.body, "kimlik"), json_text(reply.body, "parola"),
                     json_text(reply.body, "ev_anahtari")};
}

Connected connect(SupportServer& server, const std::string& token = TOKEN) {
  Connected c{open_session(server), {}};
  const SupportReply reply = post(
      server, "/oturum/baglan", Json{{"kimlik", c.host.kimlik}, {"parola", c.host.parola}}, token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  c.technician_key = json_text(reply.body, "baglanti_anahtari");
  return c;
}

Json poll(SupportServer& server, const std::string& key, std::int64_t son,
          const std::string& durum = "bagli") {
  const SupportReply reply =
      post(server, "/oturum/bekle", Json{{"anahtar", key}, {"durum", durum}, {"son", son}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.body;
}

Json offer(const std::string& sdp) {
  return Json{{"aciklama", {{"sdp", sdp}, {"type", "offer"}}}, {"tur", "offer"}};
}

std::int64_t signal(SupportServer& server, const std::string& key, const Json& ileti) {
  const SupportReply reply =
      post(server, "/oturum/sinyal", Json{{"anahtar", key}, {"ileti", ileti}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.body.value("no", std::int64_t{-1});
}

SupportServerOptions quick_polls() {
  SupportServerOptions options;
  options.long_poll_limit = 50ms;
  return options;
}

SupportServerOptions slow_polls() {
  SupportServerOptions options;
  options.long_poll_limit = 60s;
  return options;
}

TEST(SupportServer, OpensSessionsWithWellFormedDistinctSecrets) {
  SupportServer server;
  std::set<std::string> ids;
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    const SupportReply reply = post(server, "/oturum/ac", Json{{"uzun", false}});
    ASSERT_EQ(reply.status, 200);
    const std::string kimlik = json_text(reply.body, "kimlik");
    EXPECT_THAT(kimlik, ::testing::MatchesRegex("[1-9][0-9]{8}")) << kimlik;
    EXPECT_THAT(json_text(reply.body, "parola"), ::testing::MatchesRegex("[a-z0-9]{6}"));
    const std::string key = json_text(reply.body, "ev_anahtari");
    EXPECT_THAT(key, ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(reply.body.at("ice"), Json::array());
    ids.insert(kimlik);
    keys.insert(key);
  }
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(keys.size(), 50u);
}

TEST(SupportServer, WholeSessionRelaysSignallingBothWays) {
  SupportServer server(slow_polls());
  server.register_technician("jeton-1", Person{"Ayşe Teknisyen", "ayse@ornek.test"});
  const HostSession host = open_session(server);

  // The host waits; the technician's connection wakes it with "bagli" and the person.
  auto waiting =
      std::async(std::launch::async, [&] { return poll(server, host.key, 0, "bekliyor"); });
  ASSERT_TRUE(eventually([&] { return server.held_polls() == 1; }));
  const SupportReply connected =
      post(server, "/oturum/baglan", Json{{"kimlik", host.kimlik}, {"parola", host.parola}}, TOKEN);
  ASSERT_EQ(connected.status, 200) << connected.body;
  const std::string technician_key = json_text(connected.body, "baglanti_anahtari");
  EXPECT_THAT(technician_key, ::testing::MatchesRegex("[0-9a-f]{64}"));
  EXPECT_NE(technician_key, host.key);
  EXPECT_EQ(connected.body.at("ice"), Json::array());

  const Json woke = settle(waiting, server);
  EXPECT_EQ(woke.at("durum"), "bagli");
  EXPECT_EQ(woke.at("iletiler"), Json::array());
  EXPECT_EQ(woke.at("baglanan"), (Json{{"ad", "Ayşe Teknisyen"}, {"eposta", "ayse@ornek.test"}}));
  EXPECT_EQ(woke.at("davet"), false);
  EXPECT_GT(woke.at("kalan_sn").get<std::int64_t>(), 0);

  // Offer and answer travel with rising numbers; each side reads only the other's messages.
  EXPECT_EQ(signal(server, technician_key, offer("o1")), 1);
  const Json to_host = poll(server, host.key, 0);
  ASSERT_EQ(to_host.at("iletiler").size(), 1u);
  EXPECT_EQ(to_host.at("iletiler")[0], (Json{{"ileti", offer("o1")}, {"no", 1}}));

  const Json answer{{"aciklama", {{"sdp", "a1"}, {"type", "answer"}}}, {"tur", "answer"}};
  EXPECT_EQ(signal(server, host.key, answer), 2);
  const Json to_technician = poll(server, technician_key, 0);
  EXPECT_EQ(to_technician.at("durum"), "bagli");
  ASSERT_EQ(to_technician.at("iletiler").size(), 1u);
  EXPECT_EQ(to_technician.at("iletiler")[0], (Json{{"ileti", answer}, {"no", 2}}));
  EXPECT_FALSE(to_technician.contains("baglanan"));

  // A reconnection offer: only messages newer than "son" come back.
  EXPECT_EQ(signal(server, technician_key, offer("o2")), 3);
  const Json newer = poll(server, host.key, 2);
  ASSERT_EQ(newer.at("iletiler").size(), 1u);
  EXPECT_EQ(newer.at("iletiler")[0].at("no"), 3);

  // A held poll is woken by the message it waits for.
  auto held = std::async(std::launch::async, [&] { return poll(server, host.key, 3); });
  ASSERT_TRUE(eventually([&] { return server.held_polls() == 1; }));
  EXPECT_EQ(signal(server, technician_key, offer("o3")), 4);
  const Json woken = settle(held, server);
  ASSERT_EQ(woken.at("iletiler").size(), 1u);
  EXPECT_EQ(woken.at("iletiler")[0], (Json{{"ileti", offer("o3")}, {"no", 4}}));

  // The technician reports and ends; both sides then read the end at once.
  EXPECT_EQ(post(server, "/oturum/sonuc",
                 Json{{"anahtar", technician_key},
                      {"sonuc", "kuruldu"},
                      {"surum", "0.8.21"},
                      {"yol", "dogrudan"}})
                .status,
            200);
  EXPECT_EQ(
      post(
          server, "/oturum/sonuc",
          Json{
              {"anahtar", technician_key}, {"sonuc", "kuruldu"}, {"surum", "9"}, {"yol", "sunucu"}})
          .status,
      200);
  EXPECT_EQ(post(server, "/oturum/sonuc",
                 Json{{"anahtar", technician_key}, {"aktarma", false}, {"sonuc", "koptu"}})
                .status,
            200);
  EXPECT_EQ(post(server, "/oturum/kapat", Json{{"anahtar", technician_key}}).status, 200);

  const Json host_end = poll(server, host.key, 4);
  EXPECT_EQ(host_end.at("durum"), "baglanan-kapatti");
  EXPECT_FALSE(host_end.contains("kalan_sn"));
  EXPECT_EQ(poll(server, technician_key, 2).at("durum"), "baglanan-kapatti");
  EXPECT_EQ(post(server, "/oturum/sinyal", Json{{"anahtar", host.key}, {"ileti", answer}}).status,
            409);

  const auto results = server.connection_results(host.kimlik);
  ASSERT_EQ(results.size(), 2u);  // a repeated "kuruldu" is kept once
  EXPECT_EQ(results[0].sonuc, "kuruldu");
  EXPECT_EQ(results[0].details, (Json{{"surum", "0.8.21"}, {"yol", "dogrudan"}}));
  EXPECT_EQ(results[1].sonuc, "koptu");
  EXPECT_EQ(results[1].details, (Json{{"aktarma", false}}));
}

TEST(SupportServer, LongPollWithoutNewsAnswersEmptyAtTheLimit) {
  SupportServer server(quick_polls());
  const Connected c = connect(server);
  for (const std::string& key : {c.host.key, c.technician_key}) {
    const Json reply = poll(server, key, 0);
    EXPECT_EQ(reply.at("durum"), "bagli");
    EXPECT_EQ(reply.at("iletiler"), Json::array());
  }
  const HostSession waiting = open_session(server);
  EXPECT_EQ(poll(server, waiting.key, 0, "bekliyor").at("durum"), "bekliyor");
}

TEST(SupportServer, ClosingNamesTheEndForBothSides) {
  struct Case {
    bool by_host;
    Json extra;
    const char* durum;
  };
  const Case cases[] = {
      {true, {{"reddet", true}}, "ev-reddetti"},
      {true, {{"reddet", true}, {"yanitsiz", true}}, "ev-yanitsiz"},
      {true, {{"mesgul", true}}, "ev-mesgul"},
      {true, {{"tanimiyorum", true}}, "ev-tanimiyorum"},
      {true, {{"tanimiyorum", false}}, "ev-kapatti"},
      {true, {{"kurulamadi", true}, {"tanimiyorum", false}}, "ev-kurulamadi"},
      {true, Json::object(), "ev-kapatti"},
      {false, Json::object(), "baglanan-kapatti"},
  };
  SupportServer server(quick_polls());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.durum);
    const Connected c = connect(server);
    Json body = test.extra;
    body["anahtar"] = test.by_host ? c.host.key : c.technician_key;
    EXPECT_EQ(post(server, "/oturum/kapat", body).status, 200);
    EXPECT_EQ(server.session_state(c.host.kimlik), test.durum);
    EXPECT_EQ(poll(server, c.host.key, 0).at("durum"), test.durum);
    EXPECT_EQ(poll(server, c.technician_key, 0).at("durum"), test.durum);
    // The first end stays; a later close by either side changes nothing.
    EXPECT_EQ(post(server, "/oturum/kapat", Json{{"anahtar", c.technician_key}}).status, 200);
    EXPECT_EQ(post(server, "/oturum/kapat", Json{{"anahtar", c.host.key}, {"reddet", true}}).status,
              200);
    EXPECT_EQ(server.session_state(c.host.kimlik), test.durum);
  }
}

TEST(SupportServer, HostMayRefuseBeforeAnyTechnicianCame) {
  SupportServer server(quick_polls());
  const HostSession host = open_session(server);
  EXPECT_EQ(
      post(server, "/oturum/kapat", Json{{"anahtar", host.key}, {"tanimiyorum", false}}).status,
      200);
  EXPECT_EQ(poll(server, host.key, 0, "bekliyor").at("durum"), "ev-kapatti");
  // The ID is spent: a technician with the right password gets in no more.
  EXPECT_EQ(
      post(server, "/oturum/baglan", Json{{"kimlik", host.kimlik}, {"parola", host.parola}}, TOKEN)
          .status,
      403);
}

TEST(SupportServer, WrongPasswordIsRefusedLikeAnUnknownIdAndGuessingEndsTheId) {
  SupportServerOptions options = quick_polls();
  options.max_wrong_passwords = 3;
  SupportServer server(options);
  const HostSession host = open_session(server);
  const std::string wrong = host.parola == "aaaaaa" ? "bbbbbb" : "aaaaaa";
  const std::string unknown_id = host.kimlik == "123456789" ? "987654321" : "123456789";

  const SupportReply bad_password =
      post(server, "/oturum/baglan", Json{{"kimlik", host.kimlik}, {"parola", wrong}}, TOKEN);
  const SupportReply bad_id =
      post(server, "/oturum/baglan", Json{{"kimlik", unknown_id}, {"parola", host.parola}}, TOKEN);
  EXPECT_EQ(bad_password.status, 403);
  EXPECT_EQ(bad_password.body, (Json{{"hata", "Kimlik veya parola yanlış."}}));
  EXPECT_EQ(bad_id.status, bad_password.status);
  EXPECT_EQ(bad_id.body, bad_password.body);
  EXPECT_EQ(server.session_state(host.kimlik), "bekliyor");

  for (int i = 0; i < 2; ++i) {
    post(server, "/oturum/baglan", Json{{"kimlik", host.kimlik}, {"parola", wrong}}, TOKEN);
  }
  EXPECT_EQ(server.session_state(host.kimlik), "iptal-yanlis-parola");
  EXPECT_EQ(poll(server, host.key, 0, "bekliyor").at("durum"), "iptal-yanlis-parola");
  EXPECT_EQ(
      post(server, "/oturum/baglan", Json{{"kimlik", host.kimlik}, {"parola", host.parola}}, TOKEN)
          .status,
      403);

  // Wrong guesses against a live connection neither end it nor let anyone in.
  const Connected live = connect(server);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(post(server, "/oturum/baglan", Json{{"kimlik", live.host.kimlik}, {"parola", wrong}},
                   OTHER_TOKEN)
                  .status,
              403);
  }
  EXPECT_EQ(server.session_state(live.host.kimlik), "bagli");
}

TEST(SupportServer, ConnectingNeedsABearerTokenAndAFreeSession) {
  SupportServer server(quick_polls());
  const HostSession host = open_session(server);
  const Json body{{"kimlik", host.kimlik}, {"parola", host.parola}};
  for (const char* authorization : {"", "Bearer ", "Basic abc", "Bearer a b", "bearer abc"}) {
    SCOPED_TRACE(authorization);
    const SupportReply reply = post(server, "/oturum/baglan", body, authorization);
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(reply.body.at("hata").is_string());
  }
  EXPECT_EQ(server.session_state(host.kimlik), "bekliyor");

  EXPECT_EQ(post(server, "/oturum/baglan", body, TOKEN).status, 200);
  // A second technician with the same ID and password cannot take the live connection over.
  const SupportReply second = post(server, "/oturum/baglan", body, OTHER_TOKEN);
  EXPECT_EQ(second.status, 409);
  EXPECT_TRUE(second.body.at("hata").is_string());
}

TEST(SupportServer, EveryCallerIsCheckedAndSessionsStayApart) {
  SupportServer server(quick_polls());
  const Connected a = connect(server);
  const Connected b = connect(server, OTHER_TOKEN);
  const std::string stranger(64, 'a');
  const Json ileti = offer("gizli");

  struct Case {
    const char* path;
    Json body;
    int status;
  };
  const Case cases[] = {
      {"/oturum/bekle", Json{{"son", 0}}, 401},
      {"/oturum/bekle", Json{{"anahtar", ""}, {"son", 0}}, 401},
      {"/oturum/bekle", Json{{"anahtar", stranger}, {"son", 0}}, 401},
      {"/oturum/bekle", Json{{"anahtar", 7}, {"son", 0}}, 401},
      {"/oturum/sinyal", Json{{"anahtar", stranger}, {"ileti", ileti}}, 401},
      {"/oturum/kapat", Json{{"anahtar", stranger}}, 401},
      {"/oturum/kapat", Json::object(), 401},
      {"/oturum/sonuc", Json{{"anahtar", stranger}, {"aktarma", true}, {"sonuc", "koptu"}}, 401},
      {"/oturum/sonuc", Json{{"anahtar", a.host.key}, {"aktarma", true}, {"sonuc", "koptu"}}, 403},
      {"/davet/bagla", Json{{"ev", stranger}, {"kod", "0123456789abcdef"}}, 401},
      {"/davet/bagla", Json{{"ev", a.technician_key}, {"kod", "0123456789abcdef"}}, 403},
      {"/davet/bagla", Json{{"anahtar", a.host.key}, {"kod", "0123456789abcdef"}}, 401},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path + (" " + dump_json(test.body)));
    const SupportReply reply = post(server, test.path, test.body);
    EXPECT_EQ(reply.status, test.status);
    EXPECT_EQ(reply.body.size(), 1u);
    EXPECT_TRUE(reply.body.at("hata").is_string());
  }
  EXPECT_EQ(server.session_state(a.host.kimlik), "bagli");
  EXPECT_TRUE(server.connection_results(a.host.kimlik).empty());

  // A's messages never reach B, and B's keys cannot end A.
  signal(server, a.technician_key, ileti);
  EXPECT_EQ(poll(server, b.host.key, 0).at("iletiler"), Json::array());
  EXPECT_EQ(poll(server, a.host.key, 0).at("iletiler").size(), 1u);
  EXPECT_EQ(post(server, "/oturum/kapat", Json{{"anahtar", b.technician_key}}).status, 200);
  EXPECT_EQ(server.session_state(b.host.kimlik), "baglanan-kapatti");
  EXPECT_EQ(server.session_state(a.host.kimlik), "bagli");
}

TEST(SupportServer, InvitationConnectsOnlyItsMakerToTheComputerThatAttachedIt) {
  SupportServer server(quick_polls());
  server.register_technician("jeton-1", Person{"Ayşe", "ayse@ornek.test"});
  EXPECT_EQ(post(server, "/davet/olustur", Json::object()).status, 401);

  const SupportReply made = post(server, "/davet/olustur", Json::object(), TOKEN);
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string kod = json_text(made.body, "kod");
  EXPECT_THAT(kod, ::testing::MatchesRegex("[A-Za-z0-9_-]{16}")) << kod;
  EXPECT_EQ(json_text(made.body, "adres"),
            "https://127.0.0.1/indir/BrisundalZuza_Davet_" + kod);

  const Json ask{{"kod", kod}};
  SupportReply state = post(server, "/davet/durum", ask, TOKEN);
  EXPECT_EQ(state.body.at("durum"), "bekliyor");
  EXPECT_FALSE(state.body.contains("kimlik"));
  EXPECT_GT(state.body.at("kalan_sn").get<std::int64_t>(), 0);
  EXPECT_EQ(post(server, "/davet/durum", ask, OTHER_TOKEN).status, 404);
  EXPECT_EQ(post(server, "/davet/iptal", ask, OTHER_TOKEN).status, 404);

  const HostSession host = open_session(server);
  const SupportReply unknown =
      post(server, "/davet/bagla", Json{{"ev", host.key}, {"kod", "AAAAAAAAAAAAAAAA"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(unknown.body.at("hata").is_string());
  const SupportReply attached = post(server, "/davet/bagla", Json{{"ev", host.key}, {"kod", kod}});
  ASSERT_EQ(attached.status, 200) << attached.body;
  EXPECT_EQ(attached.body, (Json{{"ad", "Ayşe"}, {"eposta", "ayse@ornek.test"}}));
  // Another waiting computer cannot take the same invitation.
  const HostSession other = open_session(server);
  EXPECT_EQ(post(server, "/davet/bagla", Json{{"ev", other.key}, {"kod", kod}}).status, 409);

  state = post(server, "/davet/durum", ask, TOKEN);
  EXPECT_EQ(state.body.at("kimlik"), host.kimlik);

  const Json use{{"davet", kod}, {"kimlik", host.kimlik}};
  EXPECT_EQ(post(server, "/oturum/baglan", use, OTHER_TOKEN).status, 403);
  EXPECT_EQ(
      post(server, "/oturum/baglan", Json{{"davet", kod}, {"kimlik", other.kimlik}}, TOKEN).status,
      403);
  const SupportReply joined = post(server, "/oturum/baglan", use, TOKEN);
  ASSERT_EQ(joined.status, 200) << joined.body;
  const Json woke = poll(server, host.key, 0, "bekliyor");
  EXPECT_EQ(woke.at("durum"), "bagli");
  EXPECT_EQ(woke.at("davet"), true);

  // Single use.
  EXPECT_EQ(post(server, "/davet/durum", ask, TOKEN).body, (Json{{"durum", "gecersiz"}}));
  EXPECT_EQ(post(server, "/davet/bagla", Json{{"ev", other.key}, {"kod", kod}}).status, 404);
}

TEST(SupportServer, CancelledInvitationCannotBeAttached) {
  SupportServer server(quick_polls());
  const std::string kod =
      json_text(post(server, "/davet/olustur", Json::object(), TOKEN).body, "kod");
  EXPECT_EQ(post(server, "/davet/iptal", Json{{"kod", kod}}, TOKEN).status, 200);
  EXPECT_EQ(post(server, "/davet/durum", Json{{"kod", kod}}, TOKEN).body,
            (Json{{"durum", "gecersiz"}}));
  const HostSession host = open_session(server);
  EXPECT_EQ(post(server, "/davet/bagla", Json{{"ev", host.key}, {"kod", kod}}).status, 404);
}

TEST(SupportServer, WaitingIdExpiresWhileItsPollIsHeld) {
  SupportServerOptions options = slow_polls();
  options.id_lifetime = 50ms;
  SupportServer server(options);
  const HostSession host = open_session(server);
  auto held = std::async(std::launch::async, [&] { return poll(server, host.key, 0, "bekliyor"); });
  // The poll limit is a minute: only the expiry can answer it within the 20 s of settle().
  EXPECT_EQ(settle(held, server).at("durum"), "sure-doldu");
  EXPECT_EQ(
      post(server, "/oturum/baglan", Json{{"kimlik", host.kimlik}, {"parola", host.parola}}, TOKEN)
          .status,
      403);
}

TEST(SupportServer, ConnectionTimeRunsOutForBothSides) {
  SupportServerOptions options = slow_polls();
  options.connection_limit = 50ms;
  SupportServer server(options);
  const Connected c = connect(server);
  auto host = std::async(std::launch::async, [&] { return poll(server, c.host.key, 0); });
  auto technician =
      std::async(std::launch::async, [&] { return poll(server, c.technician_key, 0); });
  EXPECT_EQ(settle(host, server).at("durum"), "sure-doldu");
  EXPECT_EQ(settle(technician, server).at("durum"), "sure-doldu");
}

TEST(SupportServer, LongLivedIdsLastLonger) {
  SupportServer server(quick_polls());  // defaults: 1 h, and 7 days with "uzun"
  const HostSession brief = open_session(server, false);
  const HostSession lasting = open_session(server, true);
  const auto left = [&](const HostSession& s) {
    return poll(server, s.key, 0, "bekliyor").at("kalan_sn").get<std::int64_t>();
  };
  EXPECT_LE(left(brief), 3600);
  EXPECT_GT(left(brief), 3500);
  EXPECT_GT(left(lasting), 3600 * 24);
}

TEST(SupportServer, OperatorEndIsSeenByBothSides) {
  SupportServer server(quick_polls());
  const Connected c = connect(server);
  EXPECT_TRUE(server.end_by_administrator(c.host.kimlik));
  EXPECT_FALSE(server.end_by_administrator(c.host.kimlik));
  EXPECT_EQ(poll(server, c.host.key, 0).at("durum"), "yonetici-kesti");
  EXPECT_EQ(poll(server, c.technician_key, 0).at("durum"), "yonetici-kesti");
}

TEST(SupportServer, MalformedRequestsAreRefusedWithATurkishText) {
  SupportServer server(quick_polls());
  const Connected c = connect(server);
  struct Case {
    std::string path;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"/oturum/yok", "{}", 404},
      {"/oturum/ac", "", 400},
      {"/oturum/ac", "bozuk", 400},
      {"/oturum/ac", "[1]", 400},
      {"/oturum/ac", "{} {}", 400},
      {"/oturum/ac", R"({"uzun":"evet"})", 400},
      {"/oturum/ac", std::string(2 << 20, ' '), 413},
      {"/oturum/bekle", dump_json(Json{{"anahtar", c.host.key}, {"son", "1"}}), 400},
      {"/oturum/bekle", dump_json(Json{{"anahtar", c.host.key}, {"son", 1.5}}), 400},
      {"/oturum/sinyal", dump_json(Json{{"anahtar", c.host.key}, {"ileti", "x"}}), 400},
      {"/oturum/sinyal", dump_json(Json{{"anahtar", c.host.key}, {"ileti", {{"tur", ""}}}}), 400},
      {"/oturum/kapat", dump_json(Json{{"anahtar", c.host.key}, {"reddet", 1}}), 400},
      {"/oturum/sonuc", dump_json(Json{{"anahtar", c.technician_key}, {"sonuc", "belki"}}), 400},
      {"/oturum/sonuc",
       dump_json(Json{{"anahtar", c.technician_key}, {"sonuc", "kuruldu"}, {"yol", "uzay"}}), 400},
      {"/oturum/sonuc", dump_json(Json{{"anahtar", c.technician_key}, {"sonuc", "koptu"}}), 400},
      {"/oturum/baglan", R"({"parola":"abcdef"})", 400},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path + " " + test.body.substr(0, 80));
    const SupportReply reply = server.handle(SupportRequest{test.path, TOKEN, test.body});
    EXPECT_EQ(reply.status, test.status);
    EXPECT_TRUE(reply.body.at("hata").is_string());
  }
  // Nothing of that changed the session.
  EXPECT_EQ(server.session_state(c.host.kimlik), "bagli");
  EXPECT_TRUE(server.connection_results(c.host.kimlik).empty());
}

TEST(SupportServer, StopReleasesHeldPollsAndRefusesFurtherRequests) {
  SupportServer server(slow_polls());
  const Connected c = connect(server);
  auto held = std::async(std::launch::async, [&] {
    return post(server, "/oturum/bekle", Json{{"anahtar", c.technician_key}, {"son", 0}});
  });
  ASSERT_TRUE(eventually([&] { return server.held_polls() == 1; }));
  server.stop();
  ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(held.get().status, 503);
  EXPECT_EQ(post(server, "/oturum/ac", Json::object()).status, 503);
}

}  // namespace
}  // namespace bz::testing
