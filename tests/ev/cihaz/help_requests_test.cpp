// Help requests against the local support server over real HTTPS on 127.0.0.1:443 (private
// network namespace), the help key from the agent status file, and the reply rules against the
// scripted double.

#include "ev/cihaz/help_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ev/cihaz/device_state.h"
#include "ev/cihaz/enrolment.h"
#include "local_server.h"
#include "ortak/program_folders.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"

namespace bz::cihaz {
namespace {

namespace fs = std::filesystem;
using bz::testing::Reply;
using bz::testing::ScriptedServer;

const std::string UNREACHABLE = "Sunucuya ula\u015f\u0131lamad\u0131. \u0130nternet "
                                "ba\u011flant\u0131n\u0131z\u0131 kontrol edin.";
const Json NO_HELP = {{"var", false}};
const Json NO_CONNECTION = {{"acik", false}, {"baglanti_yok", true}, {"var", true}};

class HelpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_folder_roots({scratch_ / "config", scratch_ / "lib", scratch_ / "opt"});
    reset_device_state();
    set_help_key(std::nullopt);
  }
  void TearDown() override {
    set_help_key(std::nullopt);
    set_folder_roots(default_folder_roots());
  }

  void write_agent_status(const std::string& text) {
    fs::create_directories(agent_status_file().parent_path());
    std::ofstream(agent_status_file(), std::ios::trunc) << text;
  }

  testing::ScratchFolder scratch_;
};

TEST_F(HelpRequestTest, AskStateWithdrawAndAnsweredAgainstTheLocalServer) {
  LocalServer local;
  const std::string token = local.enrolment_token(local.sign_in("ayse@ornek.test"));
  const auto enrolled = register_device(token, "Muhasebe", std::nullopt);
  ASSERT_TRUE(enrolled.ok()) << enrolled.error();

  // Enrolled, but the long-poll has handed out no help key yet.
  EXPECT_EQ(help_request_status(), NO_HELP);
  EXPECT_EQ(request_help("Yaz\u0131c\u0131", "Ali").error(), TEXT_NOT_IN_ACCOUNT);
  EXPECT_EQ(cancel_help_request().error(), TEXT_NOT_IN_ACCOUNT);

  const auto key = local.server().issue_help_key(enrolled->kimlik);
  ASSERT_TRUE(key.has_value());
  set_help_key(*key);
  const auto asked = request_help("Yaz\u0131c\u0131 \u00e7al\u0131\u015fm\u0131yor", "");
  ASSERT_TRUE(asked.ok()) << asked.error();
  EXPECT_EQ(asked->at("acik"), true);
  EXPECT_EQ(asked->at("metin"), "Yaz\u0131c\u0131 \u00e7al\u0131\u015fm\u0131yor");
  EXPECT_EQ(asked->at("ad"), "");
  EXPECT_EQ(asked->at("bilgisayar"), "Muhasebe");
  EXPECT_EQ(asked->at("var"), true);
  EXPECT_EQ(help_request_status(), *asked);

  const auto withdrawn = cancel_help_request();
  ASSERT_TRUE(withdrawn.ok()) << withdrawn.error();
  EXPECT_EQ(*withdrawn, (Json{{"acik", false}, {"bilgisayar", "Muhasebe"}, {"var", true}}));

  ASSERT_TRUE(request_help("Ekran", "Ali").ok());
  ASSERT_TRUE(local.server().answer_help_request(enrolled->kimlik));
  EXPECT_EQ(help_request_status(),
            (Json{{"acik", false}, {"bilgisayar", "Muhasebe"}, {"durum", "baglanildi"}, {"var", true}}));

  // The device key never travels with these calls.
  for (const auto& logged : local.server().request_log()) {
    if (logged.yol.rfind("/cihaz/yardim", 0) == 0) {
      EXPECT_EQ(logged.govde.size(), logged.yol == "/cihaz/yardim" ? 3u : 1u) << logged.yol;
    }
  }

  // A released computer has no help key any more.
  ASSERT_TRUE(release_device().ok());
  EXPECT_EQ(help_request_status(), NO_HELP);
}

TEST_F(HelpRequestTest, TheAgentsHelpKeyIsUsedOnlyWhenItLooksLikeOne) {
  ScriptedServer server;
  const std::string key20(20, 'h');
  struct Case {
    std::string file;
    bool usable;
  };
  const std::vector<Case> cases = {
      {R"({"ad":"Servis PC","yardim":")" + key20 + R"("})", true},
      {R"({"yardim":")" + std::string(100, 'h') + R"("})", true},
      {R"({"ad":"x","yardim":null})", false},
      {R"({"ad":"x","yardim":")" + std::string(19, 'h') + R"("})", false},
      {R"({"ad":"x","yardim":")" + std::string(101, 'h') + R"("})", false},
      {R"({"ad":"x","yardim":)", false},
      {R"(["yardim"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_agent_status(c.file);
    if (!c.usable) {
      EXPECT_EQ(help_request_status(), NO_HELP);
      EXPECT_EQ(request_help("m", "a").error(), TEXT_NOT_IN_ACCOUNT);
      continue;
    }
    server.push("/api/cihaz/yardim/durum", Reply::json(200, {{"acik", false}}));
    const Json state = help_request_status();
    EXPECT_EQ(state.at("bilgisayar"), c.file.find("Servis PC") != std::string::npos ? "Servis PC" : "");
    EXPECT_EQ(parse_json(server.requests().back().body)->at("anahtar"),
              parse_json(c.file)->at("yardim"));
  }
  // The own key comes first, with the record's name (none here).
  set_help_key(std::string(30, 'o'));
  server.push("/api/cihaz/yardim/durum", Reply::json(200, Json::object()));
  EXPECT_EQ(help_request_status(), (Json{{"bilgisayar", ""}, {"var", true}}));
  EXPECT_EQ(server.requests().back().body, R"({"anahtar":")" + std::string(30, 'o') + "\"}");
}

TEST_F(HelpRequestTest, RepliesAreMappedForEachCommand) {
  ScriptedServer server;
  set_help_key(std::string(30, 'o'));
  const Json two_keys = {{"bilgisayar", ""}, {"var", true}};
  struct Case {
    std::string name;
    Reply reply;
    std::optional<Json> result;  // of asking and withdrawing; nothing: rejected with `error`
    std::string error;
    Json state;  // of the state query
  };
  const std::vector<Case> cases = {
      {"empty object", Reply::json(200, Json::object()), two_keys, "", two_keys},
      {"var false from the server", Reply::json(200, {{"var", false}}), two_keys, "", two_keys},
      {"no body", Reply::raw(200, ""), two_keys, "", two_keys},
      {"429 with hata", Reply::json(429, {{"hata", "Az sonra deneyin."}}), std::nullopt,
       "Az sonra deneyin.", NO_CONNECTION},
      {"500 without hata", Reply::json(500, {{"x", 1}}), std::nullopt,
       std::string(TEXT_HELP_NOT_SENT), NO_CONNECTION},
      {"401", Reply::json(401, {{"hata", "Anahtar ge\u00e7ersiz."}}), std::nullopt,
       "Anahtar ge\u00e7ersiz.", NO_HELP},
      {"no reply", Reply::close(), std::nullopt, UNREACHABLE, NO_CONNECTION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("/api/cihaz/yardim", c.reply);
    server.push("/api/cihaz/yardim/iptal", c.reply);
    server.push("/api/cihaz/yardim/durum", c.reply);
    for (const auto& result : {request_help("m", "a"), cancel_help_request()}) {
      ASSERT_EQ(result.ok(), c.result.has_value()) << (result ? "" : result.error());
      if (result) {
        EXPECT_EQ(*result, *c.result);
      } else {
        EXPECT_EQ(result.error(), c.error);
      }
    }
    EXPECT_EQ(help_request_status(), c.state);
  }
  EXPECT_EQ(server.requests().front().body,
            R"({"ad":"a","anahtar":")" + std::string(30, 'o') + R"(","metin":"m"})");
}

}  // namespace
}  // namespace bz::cihaz
