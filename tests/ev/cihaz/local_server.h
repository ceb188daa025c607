#pragma once
// The in-memory support server behind HTTPS on 127.0.0.1:443, with a signed-in account that can
// hand out enrolment tokens. For tests that run in a private network namespace.

#include <gtest/gtest.h>

#include <string>

#include "ortak/json.h"
#include "support/support_server.h"
#include "support/support_server_http.h"
#include "support/tls_listener.h"

namespace bz::cihaz {

using bz::testing::SupportReply;
using bz::testing::SupportRequest;
using bz::testing::SupportServer;
using bz::testing::TlsListener;

inline const std::string PASSWORD = "gizli-parola-1";

// The in-memory support server behind HTTPS on 127.0.0.1:443.
class LocalServer {
 public:
  LocalServer()
      : listener_({.cert_path = BZ_TEST_SERVER_CERT, .key_path = BZ_TEST_SERVER_KEY},
                  [this](httplib::Server& http) {
                    bz::testing::mount_support_server(http, server_);
                  }) {}
  ~LocalServer() { server_.stop(); }

  SupportReply post(const std::string& path, const Json& body, const std::string& token = "") {
    return server_.handle(
        SupportRequest{path, token.empty() ? "" : "Bearer " + token, dump_json(body)});
  }

  // A confirmed, signed-in account; returns its token.
  std::string sign_in(const std::string& eposta) {
    EXPECT_EQ(post("/kayit", {{"eposta", eposta}, {"ad", "Ay\u015fe"}, {"parola", PASSWORD}}).status,
              200);
    std::string kod;
    for (const auto& mail : server_.sent_mails())
      if (mail.eposta == eposta) kod = mail.kod;
    EXPECT_EQ(post("/kayit/dogrula", {{"eposta", eposta},
                                      {"kod", kod},
                                      {"parola", PASSWORD},
                                      {"cihaz", "cihaz-a-0123456789abcdef"},
                                      {"cihaz_ad", "Masa\u00fcst\u00fc"}})
                  .status,
              200);
    const SupportReply in = post(
        "/giris", {{"eposta", eposta}, {"parola", PASSWORD}, {"cihaz", "cihaz-a-0123456789abcdef"}});
    EXPECT_EQ(in.status, 200) << in.body;
    return json_text(in.body, "anahtar");
  }

  std::string enrolment_token(const std::string& account_token) {
    const SupportReply reply = post("/bilgisayarlarim/jeton", Json::object(), account_token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json_text(reply.body, "jeton");
  }

  SupportServer& server() { return server_; }

 private:
  SupportServer server_;
  TlsListener listener_;  // last: stops first, while the server it serves still exists
};

}  // namespace bz::cihaz
