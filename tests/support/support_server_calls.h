#pragma once
// The support server's request entry point as the pages call it: the account's token as a Bearer
// header, an administration key as "X-Yonetim", the codes the server "mailed", and an account
// registered, confirmed and signed in on one device. Link the test with bz_test_support.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/support_server.h"

namespace bz::testing {

class SupportServerCalls : public ::testing::Test {
 protected:
  static inline const std::string PASSWORD = "gizli-parola-1";
  static inline const std::string DEVICE_A = std::string(64, 'a');  // the registration device
  static inline const std::string DEVICE_NAME = "Masaüstü";           // its name on the account

  explicit SupportServerCalls(SupportServerOptions options = {}) : server_(std::move(options)) {}

  SupportReply call(const std::string& method, const std::string& path, const Json& body,
                    const std::string& token = "", const std::string& admin_key = "") {
    return server_.handle(SupportRequest{path, token.empty() ? "" : "Bearer " + token,
                                         method == "GET" ? "" : dump_json(body), method,
                                         admin_key});
  }
  SupportReply post(const std::string& path, const Json& body, const std::string& token = "",
                    const std::string& admin_key = "") {
    return call("POST", path, body, token, admin_key);
  }
  SupportReply get(const std::string& path, const std::string& token) {
    return call("GET", path, Json::object(), token);
  }

  // The newest code mailed to `eposta` for `amac`; empty when none was.
  std::string last_code(const std::string& eposta, const std::string& amac) {
    std::string kod;
    for (const SentMail& m : server_.sent_mails())
      if (m.eposta == eposta && m.amac == amac) kod = m.kod;
    return kod;
  }

  // A confirmed account registered from DEVICE_A with PASSWORD; a token for DEVICE_A.
  std::string make_account(const std::string& eposta, const std::string& ad) {
    EXPECT_EQ(post("/kayit", {{"eposta", eposta}, {"ad", ad}, {"parola", PASSWORD}}).status, 200);
    const SupportReply verified = post("/kayit/dogrula", {{"eposta", eposta},
                                                          {"kod", last_code(eposta, "kayit")},
                                                          {"parola", PASSWORD},
                                                          {"cihaz", DEVICE_A},
                                                          {"cihaz_ad", DEVICE_NAME}});
    EXPECT_EQ(verified.status, 200) << verified.body;
    const SupportReply signed_in =
        post("/giris", {{"eposta", eposta}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}});
    EXPECT_EQ(signed_in.status, 200) << signed_in.body;
    return json_text(signed_in.body, "anahtar");
  }

  SupportServer server_;
};

}  // namespace bz::testing
