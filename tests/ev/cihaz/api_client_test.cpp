// The support-server client against the scripted HTTPS double on 127.0.0.1:443 (the test runs in
// a private network namespace, so that address is free and reaches nothing else).

#include "ev/cihaz/api_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_server.h"
#include "support/unanswered_port.h"

namespace {

using bz::Json;
using bz::cihaz::api_post;
using bz::cihaz::api_post_json;
using bz::testing::RecordedRequest;
using bz::testing::Reply;
using bz::testing::ScriptedServer;
using namespace std::chrono_literals;

// The texts the user sees, written out here rather than taken from the client.
const std::string UNREACHABLE = "Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin.";
const std::string SERVER_ERROR = "Sunucu hatası.";

constexpr auto ARRIVAL_LIMIT = 10s;
constexpr int CALL_LIMIT_S = 10;  // for calls that are answered at once
// How long the server keeps an idle connection in the tests that check which connection a call
// came on (their servers wait this long to stop).
constexpr int KEPT_SECONDS = 5;
constexpr int SHORT_LIMIT_S = 1;  // for calls that must run into their limit

const Json KEY_BODY = {{"anahtar", "cihaz-anahtari"}};

// One JSON value nested 100,000 arrays deep.
const std::string DEEP = std::string(100'000, '[') + std::string(100'000, ']');

std::size_t requests_to(const ScriptedServer& server, const std::string& path) {
  std::size_t n = 0;
  for (const RecordedRequest& r : server.requests()) n += r.path == path ? 1 : 0;
  return n;
}

void expect_json_headers(const RecordedRequest& r) {
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("User-Agent"), "BrisundalZuza");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.headers.count("Content-Type"), 1u);
  EXPECT_EQ(r.header("Host"), "127.0.0.1");  // the API origin names no port
  EXPECT_FALSE(r.header("Authorization").has_value());
  EXPECT_FALSE(r.header("Cookie").has_value());
}

TEST(ApiClientRequest, DevicePathIsPostedCompactlyWithKeysInOrderAndNoCredentialHeaders) {
  ScriptedServer server;
  server.push("/api/cihaz/birak", Reply::json(200, {{"durum", "tamam"}}));
  Json body = Json::object();
  body["zz"] = 1;
  body["anahtar"] = "k-1";
  body["ad"] = "Çağrı'nın PC";
  body["liste"] = {1, "iki"};

  const auto reply = api_post("/cihaz/birak", body, 15);

  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, Json({{"durum", "tamam"}}));
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/api/cihaz/birak");
  EXPECT_EQ(log[0].body, R"({"ad":"Çağrı'nın PC","anahtar":"k-1","liste":[1,"iki"],"zz":1})");
  expect_json_headers(log[0]);
}

TEST(ApiClientRequest, SessionFormSendsTheSameRequestWithItsFixedLimit) {
  ScriptedServer server;
  server.push("/api/oturum/ac", Reply::json(200, {{"id", "123456789"}}));

  const auto result = api_post_json("/oturum/ac", {{"surum", "0.8"}, {"anahtar", "k"}});

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, Json({{"id", "123456789"}}));
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/api/oturum/ac");
  EXPECT_EQ(log[0].body, R"({"anahtar":"k","surum":"0.8"})");
  expect_json_headers(log[0]);
}

struct PostCase {
  const char* name;
  Reply reply;
  std::uint16_t status;
  Json body;  // null: no single JSON value came
  int limit_s = CALL_LIMIT_S;
};

TEST(ApiClientReplies, StatusAndBodyOfApiPost) {
  const std::vector<PostCase> cases = {
      {"200 JSON", Reply::json(200, {{"a", 1}, {"b", "ş"}}), 200, {{"a", 1}, {"b", "ş"}}},
      {"200 JSON in white space", Reply::raw(200, " \r\n\t{\"a\":1}\n "), 200, {{"a", 1}}},
      {"200 empty", Reply::raw(200, ""), 200, nullptr},
      {"200 broken JSON", Reply::raw(200, R"({"a":)"), 200, nullptr},
      {"200 two JSON values", Reply::raw(200, R"({"a":1}{"b":2})"), 200, nullptr},
      {"200 JSON then text", Reply::raw(200, R"({"a":1} tamam)"), 200, nullptr},
      {"200 cut short after valid JSON", Reply::truncated(200, R"({"a":1})", 64), 200, nullptr},
      {"201 JSON", Reply::json(201, {{"no", 5}}), 201, {{"no", 5}}},
      {"204 without body", Reply::raw(204, "", ""), 204, nullptr},
      {"401 empty", Reply::raw(401, "", ""), 401, nullptr},
      {"500 with hata",
       Reply::json(500, {{"hata", "Bakımdayız."}}),
       500,
       {{"hata", "Bakımdayız."}}},
      {"500 JSON without hata", Reply::json(500, {{"kod", 3}}), 500, {{"kod", 3}}},
      {"500 HTML", Reply::raw(500, "<html><body>Hata</body></html>", "text/html"), 500, nullptr},
      {"closed without reply", Reply::close(), 0, nullptr},
      {"reply after the limit", Reply::json(200, {{"a", 1}}).after(5s), 0, nullptr, SHORT_LIMIT_S},
      {"200 nested 100,000 deep", Reply::raw(200, DEEP), 200, nullptr},
  };
  ScriptedServer server;
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("/api/cihaz/yardim", c.reply);
    const auto reply = api_post("/cihaz/yardim", KEY_BODY, c.limit_s);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
  EXPECT_EQ(server.requests().size(), cases.size());
}

struct JsonCase {
  const char* name;
  Reply reply;
  std::optional<Json> value;  // success, or else the error text below
  std::string error;
  int limit_s = CALL_LIMIT_S;
};

// The error for a success status whose body is not one JSON value: the JSON reader's own words.
std::string reader_error(std::string_view body) {
  auto parsed = bz::parse_json(body);
  EXPECT_FALSE(parsed.ok()) << body;
  return parsed.ok() ? "" : parsed.error();
}

TEST(ApiClientReplies, ValueOrErrorTextOfApiPostJson) {
  const std::vector<JsonCase> cases = {
      {"200 JSON", Reply::json(200, {{"a", 1}}), Json{{"a", 1}}, ""},
      {"201 JSON", Reply::json(201, {{"no", 5}}), Json{{"no", 5}}, ""},
      {"399 JSON", Reply::json(399, {{"x", true}}), Json{{"x", true}}, ""},
      {"200 empty", Reply::raw(200, ""), std::nullopt, reader_error("")},
      {"204 without body", Reply::raw(204, "", ""), std::nullopt, reader_error("")},
      {"200 broken JSON", Reply::raw(200, R"({"a":)"), std::nullopt, reader_error(R"({"a":)")},
      {"200 two JSON values", Reply::raw(200, R"({"a":1}{"b":2})"), std::nullopt,
       reader_error(R"({"a":1}{"b":2})")},
      {"400 with hata", Reply::json(400, {{"hata", "Eksik alan."}}), std::nullopt, "Eksik alan."},
      {"401 empty", Reply::raw(401, "", ""), std::nullopt, SERVER_ERROR},
      {"500 with hata", Reply::json(500, {{"hata", "Bakımdayız."}}), std::nullopt, "Bakımdayız."},
      {"500 with empty hata", Reply::json(500, {{"hata", ""}}), std::nullopt, ""},
      {"500 hata not text", Reply::json(500, {{"hata", 5}}), std::nullopt, SERVER_ERROR},
      {"500 JSON without hata", Reply::json(500, {{"kod", 3}}), std::nullopt, SERVER_ERROR},
      {"500 array", Reply::json(500, Json::array({"hata", "x"})), std::nullopt, SERVER_ERROR},
      {"500 HTML", Reply::raw(500, "<html>Hata</html>", "text/html"), std::nullopt, SERVER_ERROR},
      {"500 two JSON values", Reply::raw(500, R"({"hata":"a"}{"hata":"b"})"), std::nullopt,
       SERVER_ERROR},
      {"500 cut short", Reply::truncated(500, R"({"hata":"a"})", 64), std::nullopt, SERVER_ERROR},
      {"200 nested 100,000 deep", Reply::raw(200, DEEP), std::nullopt, reader_error(DEEP)},
      {"reply after the limit", Reply::json(200, {{"a", 1}}).after(5s), std::nullopt, UNREACHABLE,
       SHORT_LIMIT_S},
  };
  ScriptedServer server;
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("/api/oturum/sinyal", c.reply);
    const auto result = api_post_json("/oturum/sinyal", KEY_BODY, c.limit_s);
    if (c.value) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.value);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_EQ(server.requests().size(), cases.size());
}

// Every path the program posts to but the session's long-poll; all but the help request's state
// change something on the server. Each call makes a connection of its own, so a server that read
// one and closed the connection without a reply has it once, never again.
const std::vector<std::string> OWN_CONNECTION_PATHS = {
    "/oturum/ac",    "/oturum/sinyal",      "/oturum/kapat",         "/davet/bagla",
    "/cihaz/bekle",  "/cihaz/kaydol",       "/cihaz/anahtar-yenile", "/cihaz/birak",
    "/cihaz/yardim", "/cihaz/yardim/durum", "/cihaz/yardim/iptal",
};

// One session long-poll answered at once: it leaves its connection kept.
void poll_once(ScriptedServer& server) {
  server.push("/api/oturum/bekle", Reply::json(200, {{"durum", "bekliyor"}}));
  ASSERT_EQ(api_post("/oturum/bekle", KEY_BODY, CALL_LIMIT_S).status, 200);
}

// The server reads the call and closes the connection without a reply, with a kept connection
// open beside it (one the call could have taken, and then been sent again after the close). A
// second copy would be answered 404 (nothing queued for it).
TEST(ApiClientConnection, CallThatChangesSomethingReachesTheServerOnceWhenItsReplyNeverComes) {
  ScriptedServer server({.keep_alive_seconds = KEPT_SECONDS});
  for (const std::string& path : OWN_CONNECTION_PATHS) {
    SCOPED_TRACE(path);
    poll_once(server);
    server.push("/api" + path, Reply::close());
    EXPECT_EQ(api_post(path, KEY_BODY, CALL_LIMIT_S).status, 0);
    EXPECT_EQ(requests_to(server, "/api" + path), 1u);

    poll_once(server);
    server.push("/api" + path, Reply::close());
    const auto result = api_post_json(path, KEY_BODY, CALL_LIMIT_S);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), UNREACHABLE);
    EXPECT_EQ(requests_to(server, "/api" + path), 2u);
  }
}

// The long-poll on a kept connection that the server closed without a reply is sent once more on
// a new one (libcurl's recovery of a connection the server closed as the request went out): a
// second copy reports the same state and asks for the same messages, and its reply is taken.
TEST(ApiClientConnection, LongPollOnAKeptConnectionClosedWithoutReplyIsSentOnceMore) {
  ScriptedServer server({.keep_alive_seconds = KEPT_SECONDS});
  poll_once(server);
  server.push("/api/oturum/bekle", Reply::close());
  server.push("/api/oturum/bekle", Reply::json(200, {{"durum", "bagli"}}));

  const auto result = api_post_json("/oturum/bekle", KEY_BODY, CALL_LIMIT_S);

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, Json({{"durum", "bagli"}}));
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].remote_port, log[0].remote_port) << "the long-poll made a connection";
  EXPECT_NE(log[2].remote_port, log[1].remote_port);
  EXPECT_EQ(log[2].body, log[1].body);
}

TEST(ApiClientReplies, SuccessBodyCutShortIsAnErrorButNotUnreachable) {
  ScriptedServer server;
  server.push("/api/oturum/bekle", Reply::truncated(200, R"({"a":1})", 64));

  const auto result = api_post_json("/oturum/bekle", KEY_BODY, CALL_LIMIT_S);

  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error(), UNREACHABLE);  // a reply did come
  EXPECT_FALSE(result.error().empty());
}

// {"a":"xx…"} of exactly n bytes.
std::string object_of_size(std::size_t n) {
  return R"({"a":")" + std::string(n - 8, 'x') + R"("})";
}

TEST(ApiClientReplies, BodyPastTheCapIsNoReply) {
  constexpr std::size_t CAP = bz::cihaz::API_REPLY_LIMIT_BYTES;
  struct Case {
    const char* name;
    Reply reply;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"at the cap, length declared", Reply::raw(200, object_of_size(CAP)), true},
      {"one byte over, length declared", Reply::raw(200, object_of_size(CAP + 1)), false},
      {"endless body", Reply::endless(200, R"({"ev_anahtari":")"), false},
      {"endless error body", Reply::endless(500, R"({"hata":")"), false},
  };
  ScriptedServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("/api/cihaz/bekle", c.reply);
    const auto reply = api_post("/cihaz/bekle", KEY_BODY, CALL_LIMIT_S);
    server.push("/api/oturum/ac", c.reply);
    const auto result = api_post_json("/oturum/ac", KEY_BODY, CALL_LIMIT_S);
    if (c.taken) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body.value("a", std::string()).size(), CAP - 8);
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->value("a", std::string()).size(), CAP - 8);
    } else {
      EXPECT_EQ(reply.status, 0);
      EXPECT_TRUE(reply.body.is_null());
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), UNREACHABLE);
    }
  }
}

TEST(ApiClientUnreachable, NothingListeningIsNoReply) {
  const auto reply = api_post("/cihaz/kaydol", KEY_BODY, CALL_LIMIT_S);
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(reply.body.is_null());

  const auto result = api_post_json("/oturum/ac", KEY_BODY, CALL_LIMIT_S);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), UNREACHABLE);
}

TEST(ApiClientUnreachable, ConnectStepEndsAtTheCallersLimitNotAtThirtySeconds) {
  // Takes no connection at all: only a limit can end the call.
  bz::testing::UnansweredPort port;
  constexpr auto NEVER_BEFORE = 1500ms;  // the 2 s limit, less some clock slack
  constexpr auto WELL_BEFORE_30_S = 15s;

  auto start = std::chrono::steady_clock::now();
  const auto reply = api_post("/cihaz/bekle", KEY_BODY, 2);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(reply.body.is_null());
  EXPECT_GE(elapsed, NEVER_BEFORE);
  EXPECT_LT(elapsed, WELL_BEFORE_30_S);

  start = std::chrono::steady_clock::now();
  const auto result = api_post_json("/oturum/bekle", KEY_BODY, 2);
  elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), UNREACHABLE);
  EXPECT_GE(elapsed, NEVER_BEFORE);
  EXPECT_LT(elapsed, WELL_BEFORE_30_S);
}

TEST(ApiClientLongPoll, HeldCallWaitsForItsReplyWhileAnotherCallCompletes) {
  ScriptedServer server;
  server.hold("/api/cihaz/bekle");
  server.push("/api/cihaz/yardim", Reply::json(200, {{"durum", "gonderildi"}}));

  auto poll = std::async(std::launch::async, [] { return api_post("/cihaz/bekle", KEY_BODY, 30); });
  ASSERT_TRUE(server.wait_for_requests(1, ARRIVAL_LIMIT));

  const auto help = api_post("/cihaz/yardim", KEY_BODY, CALL_LIMIT_S);
  EXPECT_EQ(help.status, 200);
  EXPECT_EQ(help.body, Json({{"durum", "gonderildi"}}));
  EXPECT_EQ(poll.wait_for(0s), std::future_status::timeout) << "the held call ended early";

  server.release("/api/cihaz/bekle", Reply::json(200, {{"komut", "baglan"}}));
  const auto polled = poll.get();
  EXPECT_EQ(polled.status, 200);
  EXPECT_EQ(polled.body, Json({{"komut", "baglan"}}));
}

// Runs `call` with limits of 1, 2, 4, ... seconds until a call's request reached the server and
// was held there when its limit ran out (on a loaded machine the TLS handshake alone can outlast
// a short limit, and such a call never tested a held reply); false when none did by 16 s.
template <typename Call>
bool held_until_its_limit(ScriptedServer& server, Call call) {
  for (int limit = SHORT_LIMIT_S; limit <= 16; limit *= 2) {
    server.hold("/api/oturum/bekle");
    const std::size_t before = server.requests().size();
    call(limit);
    if (server.requests().size() > before) return true;
  }
  return false;
}

TEST(ApiClientLongPoll, HeldCallEndsAtItsLimit) {
  ScriptedServer server;
  EXPECT_TRUE(held_until_its_limit(server, [](int limit) {
    const auto reply = api_post("/oturum/bekle", KEY_BODY, limit);
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(reply.body.is_null());
  })) << "no call reached the server within its limit";

  EXPECT_TRUE(held_until_its_limit(server, [](int limit) {
    const auto result = api_post_json("/oturum/bekle", KEY_BODY, limit);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), UNREACHABLE);
  })) << "no call reached the server within its limit";
}

// The session's long-polls share one connection; a call that changes something on the server
// between them never comes on a kept connection, and none is kept from it.
TEST(ApiClientConnection, LongPollsShareOneConnectionOtherCallsMakeTheirOwn) {
  ScriptedServer server({.keep_alive_seconds = KEPT_SECONDS, .keep_alive_requests = 100});
  for (const std::string& path : OWN_CONNECTION_PATHS) {
    server.push("/api/oturum/bekle", Reply::json(200, {{"durum", "bagli"}}));
    server.push("/api" + path, Reply::json(200, {{"tamam", true}}));
  }
  server.push("/api/oturum/bekle", Reply::json(200, {{"durum", "bagli"}}));
  for (const std::string& path : OWN_CONNECTION_PATHS) {
    EXPECT_EQ(api_post("/oturum/bekle", KEY_BODY, CALL_LIMIT_S).status, 200);
    EXPECT_EQ(api_post(path, KEY_BODY, CALL_LIMIT_S).status, 200) << path;
  }
  EXPECT_EQ(api_post("/oturum/bekle", KEY_BODY, CALL_LIMIT_S).status, 200);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2 * OWN_CONNECTION_PATHS.size() + 1);
  std::set<int> ports;
  const int polled = requests[0].remote_port;
  EXPECT_NE(polled, 0);
  ports.insert(polled);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].path);
    if (requests[i].path == "/api/oturum/bekle") {
      EXPECT_EQ(requests[i].remote_port, polled) << "a long-poll made a connection";
    } else {
      EXPECT_TRUE(ports.insert(requests[i].remote_port).second) << "it came on a kept connection";
    }
  }
}

// A kept connection whose server has gone is not used: the call after a restart is answered by
// the new server, and one that presents an untrusted certificate gets nothing, as on a first call.
TEST(ApiClientConnection, KeptConnectionToAServerThatWentIsNotUsed) {
  {
    ScriptedServer first;
    first.push("/api/oturum/bekle", Reply::json(200, {{"tamam", true}}));
    EXPECT_EQ(api_post("/oturum/bekle", KEY_BODY, CALL_LIMIT_S).status, 200);
  }
  {
    ScriptedServer second;
    second.push("/api/oturum/bekle", Reply::json(200, {{"ikinci", true}}));
    const auto reply = api_post("/oturum/bekle", KEY_BODY, CALL_LIMIT_S);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Json({{"ikinci", true}}));
  }
  ScriptedServer rogue(
      ScriptedServer::Options{.cert_path = BZ_TEST_ROGUE_CERT, .key_path = BZ_TEST_ROGUE_KEY});
  rogue.push("/api/oturum/bekle", Reply::json(200, {{"tamam", true}}));
  EXPECT_EQ(api_post("/oturum/bekle", KEY_BODY, CALL_LIMIT_S).status, 0);
  EXPECT_TRUE(rogue.requests().empty()) << "a request went through the untrusted connection";
}

struct RedirectCase {
  int status;
  std::string location;
  bool same_method_and_body;  // 307 and 308 promise the request is repeated unchanged
};

TEST(ApiClientRedirect, SameOriginRedirectIsFollowed) {
  const std::vector<RedirectCase> cases = {
      {301, "/api/hedef", false},
      {302, "https://127.0.0.1/api/hedef", false},
      {307, "/api/hedef", true},
      {307, "https://127.0.0.1:443/api/hedef", true},
      {308, "https://127.0.0.1/api/hedef", true},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " to " + c.location);
    ScriptedServer server;
    server.push("/api/cihaz/kaydol", Reply::redirect(c.status, c.location));
    server.push("/api/hedef", Reply::json(200, {{"tamam", true}}));

    const auto reply = api_post("/cihaz/kaydol", KEY_BODY, CALL_LIMIT_S);

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Json({{"tamam", true}}));
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].path, "/api/hedef");
    if (c.same_method_and_body) {
      EXPECT_EQ(log[1].body, log[0].body);
      expect_json_headers(log[1]);
    }
  }
}

// Queues a chain of `hops` redirects from "/api/zincir/0" to a final 200 reply.
void push_chain(ScriptedServer& server, int hops) {
  for (int i = 0; i < hops; ++i) {
    server.push("/api/zincir/" + std::to_string(i),
                Reply::redirect(307, "/api/zincir/" + std::to_string(i + 1)));
  }
  server.push("/api/zincir/" + std::to_string(hops), Reply::json(200, {{"son", hops}}));
}

TEST(ApiClientRedirect, FiveRedirectsAreFollowedASixthEndsTheCall) {
  {
    ScriptedServer server;
    push_chain(server, 5);
    const auto reply = api_post("/zincir/0", KEY_BODY, CALL_LIMIT_S);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Json({{"son", 5}}));
    EXPECT_EQ(server.requests().size(), 6u);
  }
  {
    ScriptedServer server;
    push_chain(server, 6);
    const auto reply = api_post("/zincir/0", KEY_BODY, CALL_LIMIT_S);
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(reply.body.is_null());
    EXPECT_EQ(requests_to(server, "/api/zincir/6"), 0u);
  }
  {
    ScriptedServer server;
    push_chain(server, 6);
    const auto result = api_post_json("/zincir/0", KEY_BODY, CALL_LIMIT_S);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), UNREACHABLE);
  }
}

TEST(ApiClientRedirect, RedirectAwayFromTheApiOriginEndsTheCallUnfollowed) {
  // Each target answers if asked, so a followed redirect would show as a request here.
  ScriptedServer server;
  ScriptedServer other_port(ScriptedServer::Options{.port = 8443});
  ScriptedServer plain(ScriptedServer::Options{.port = 80, .plain_http = true});
  const std::vector<std::string> targets = {
      "https://localhost/api/baska",  // the same machine under another name; the cert covers it
      "https://127.0.0.1:8443/api/baska",
      "http://127.0.0.1/api/baska",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    for (ScriptedServer* s : {&server, &other_port, &plain}) {
      for (int call = 0; call < 2; ++call)
        s->push("/api/baska", Reply::json(200, {{"tamam", true}}));
    }
    server.push("/api/cihaz/yardim", Reply::redirect(307, target));
    const auto reply = api_post("/cihaz/yardim", KEY_BODY, CALL_LIMIT_S);
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(reply.body.is_null());

    server.push("/api/oturum/kapat", Reply::redirect(302, target));
    const auto result = api_post_json("/oturum/kapat", KEY_BODY, CALL_LIMIT_S);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), UNREACHABLE);
  }
  EXPECT_EQ(requests_to(server, "/api/baska"), 0u);
  EXPECT_TRUE(other_port.requests().empty());
  EXPECT_TRUE(plain.requests().empty());
}

TEST(ApiClientTls, UntrustedCertificateIsNoReply) {
  ScriptedServer rogue(
      ScriptedServer::Options{.cert_path = BZ_TEST_ROGUE_CERT, .key_path = BZ_TEST_ROGUE_KEY});
  rogue.push("/api/cihaz/yardim", Reply::json(200, {{"tamam", true}}));
  rogue.push("/api/oturum/ac", Reply::json(200, {{"tamam", true}}));

  const auto reply = api_post("/cihaz/yardim", KEY_BODY, CALL_LIMIT_S);
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(reply.body.is_null());

  const auto result = api_post_json("/oturum/ac", KEY_BODY, CALL_LIMIT_S);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), UNREACHABLE);
  EXPECT_TRUE(rogue.requests().empty()) << "a request went through the untrusted connection";
}

}  // namespace
