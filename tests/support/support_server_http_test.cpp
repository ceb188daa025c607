// The support server over real HTTPS on a free loopback port: the routes by method and the
// cross-origin rules for the application's pages (bzapp://localhost), preflight included.

#include "support/support_server_http.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tls_listener.h"

namespace bz::testing {
namespace {

class SupportServerHttp : public ::testing::Test {
 protected:
  SupportServerHttp()
      : listener_({.port = 0, .cert_path = BZ_TEST_SERVER_CERT, .key_path = BZ_TEST_SERVER_KEY},
                  [this](httplib::Server& http) { mount_support_server(http, server_); }),
        client_("127.0.0.1", listener_.port()) {
    client_.set_ca_cert_path(BZ_TEST_CA_PEM);
    client_.enable_server_certificate_verification(true);
  }
  ~SupportServerHttp() override { server_.stop(); }

  SupportServer server_;
  TlsListener listener_;
  httplib::SSLClient client_;
};

std::size_t header_count(const httplib::Result& r, const char* name) {
  return r ? r->get_header_value_count(name) : 0;
}

TEST_F(SupportServerHttp, PreflightAllowsOnlyTheAppOrigin) {
  const auto app = client_.Options(
      "/api/oturum/baglan", {{"Origin", "bzapp://localhost"},
                             {"Access-Control-Request-Method", "POST"},
                             {"Access-Control-Request-Headers", "authorization,content-type"}});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->status, 204);
  EXPECT_EQ(app->get_header_value("Access-Control-Allow-Origin"), "bzapp://localhost");
  EXPECT_EQ(app->get_header_value("Access-Control-Allow-Methods"), "GET, POST");
  EXPECT_NE(app->get_header_value("Access-Control-Allow-Headers").find("Authorization"),
            std::string::npos);

  const auto other = client_.Options(
      "/api/oturum/baglan",
      {{"Origin", "https://elsewhere.test"}, {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Methods"));
}

// Our replies, our error replies and the library's own errors: one allow header for the app's
// origin (two would make the browser refuse the reply), none for another origin.
TEST_F(SupportServerHttp, EveryReplyAllowsTheAppOriginOnce) {
  const httplib::Headers app{{"Origin", "bzapp://localhost"}};
  const httplib::Headers other{{"Origin", "https://elsewhere.test"}};
  struct Case {
    const char* what;
    httplib::Result result;
    int status;
  };
  Case cases[] = {
      {"ok", client_.Post("/api/oturum/ac", app, R"({"uzun":false})", "application/json"), 200},
      {"refused", client_.Post("/api/oturum/bekle", app, R"({"anahtar":"x"})", "application/json"),
       401},
      {"unknown api path", client_.Get("/api/yok", app), 404},
      {"library 404", client_.Get("/baska", app), 404},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.result) << c.what;
    EXPECT_EQ(c.result->status, c.status) << c.what;
    EXPECT_EQ(header_count(c.result, "Access-Control-Allow-Origin"), 1u) << c.what;
    EXPECT_EQ(c.result->get_header_value("Access-Control-Allow-Origin"), "bzapp://localhost");
    const auto body = parse_json(c.result->body);
    ASSERT_TRUE(body && body->is_object()) << c.what << ": " << c.result->body;
  }
  const auto foreign =
      client_.Post("/api/oturum/ac", other, R"({"uzun":false})", "application/json");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 200);
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
}

TEST_F(SupportServerHttp, RoutesAnswerOnlyTheirMethod) {
  const auto get_post_route = client_.Get("/api/oturum/ac");
  ASSERT_TRUE(get_post_route);
  EXPECT_EQ(get_post_route->status, 405);
  const auto body = parse_json(get_post_route->body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, (Json{{"hata", "Bu adres bu yöntemle çağrılamaz."}}));
}

}  // namespace
}  // namespace bz::testing
