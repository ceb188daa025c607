// The support server's accounts through its request entry point: registration with the e-mail
// code, sign-in with a code per new device, reset, trusted devices, sign-out, deletion, the
// history with notes, and the request log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/support_server_calls.h"

namespace bz::testing {
namespace {

using ::testing::MatchesRegex;

const std::string DEVICE_B(64, 'b');

class Accounts : public SupportServerCalls {
 protected:
  using SupportServerCalls::make_account;
  // Ayşe's account, the one most cases need.
  std::string make_account() { return make_account("ayse@ornek.test", "Ayşe Teknisyen"); }
};

TEST_F(Accounts, RegistrationIsConfirmedByTheMailedCodeAndItsDeviceSignsInWithoutAnother) {
  ASSERT_EQ(post("/kayit",
                 {{"eposta", "  Ayse@Ornek.TEST "}, {"ad", "Ayşe Teknisyen"}, {"parola", PASSWORD}})
                .status,
            200);
  const std::string kod = last_code("ayse@ornek.test", "kayit");
  EXPECT_THAT(kod, MatchesRegex("[0-9]{6}"));
  EXPECT_EQ(
      post("/giris", {{"eposta", "ayse@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}})
          .body,
      (Json{{"hata", "E-posta adresiniz henüz doğrulanmadı."}}));

  const Json verify{{"eposta", "ayse@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}};
  Json wrong = verify;
  wrong["kod"] = kod == "000000" ? "111111" : "000000";
  EXPECT_EQ(post("/kayit/dogrula", wrong).body,
            (Json{{"hata", "Kod yanlış ya da süresi dolmuş."}}));
  Json right = verify;
  right["kod"] = kod;
  ASSERT_EQ(post("/kayit/dogrula", right).status, 200);
  // The code is spent.
  EXPECT_EQ(post("/kayit/dogrula", right).status, 403);

  const SupportReply signed_in =
      post("/giris", {{"eposta", "AYSE@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}});
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  EXPECT_EQ(signed_in.body.at("ad"), "Ayşe Teknisyen");
  EXPECT_EQ(signed_in.body.at("eposta"), "ayse@ornek.test");
  const std::string token = json_text(signed_in.body, "anahtar");
  EXPECT_THAT(token, MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(get("/ben", token).body,
            (Json{{"ad", "Ayşe Teknisyen"}, {"eposta", "ayse@ornek.test"}}));

  EXPECT_EQ(
      post("/giris",
           {{"eposta", "ayse@ornek.test"}, {"parola", "yanlis-parola-1"}, {"cihaz", DEVICE_A}})
          .body,
      (Json{{"hata", "E-posta veya parola yanlış."}}));
  EXPECT_EQ(post("/kayit", {{"eposta", "ayse@ornek.test"}, {"ad", "x"}, {"parola", PASSWORD}}).body,
            (Json{{"hata", "Bu e-postayla kayıtlı bir hesap var."}}));
}

TEST_F(Accounts, RegistrationRefusesBadFields) {
  struct Case {
    Json body;
    std::string hata;
  };
  const std::string name_61(61, 'a');
  const Case cases[] = {
      {{{"eposta", "adres-yok"}, {"ad", "A"}, {"parola", PASSWORD}},
       "Geçerli bir e-posta adresi yazın."},
      {{{"eposta", "a@b"}, {"ad", "A"}, {"parola", PASSWORD}}, "Geçerli bir e-posta adresi yazın."},
      {{{"eposta", "a b@ornek.test"}, {"ad", "A"}, {"parola", PASSWORD}},
       "Geçerli bir e-posta adresi yazın."},
      {{{"eposta", "a@ornek.test"}, {"ad", "  "}, {"parola", PASSWORD}},
       "Adınızı yazın (en çok 60 karakter)."},
      {{{"eposta", "a@ornek.test"}, {"ad", name_61}, {"parola", PASSWORD}},
       "Adınızı yazın (en çok 60 karakter)."},
      {{{"eposta", "a@ornek.test"}, {"ad", "A"}, {"parola", "kisa12345"}},
       "Parola en az 10 karakter olmalı; harf ve rakam içermeli."},
      {{{"eposta", "a@ornek.test"}, {"ad", "A"}, {"parola", "yalnizharfler"}},
       "Parola en az 10 karakter olmalı; harf ve rakam içermeli."},
      {{{"eposta", "a@ornek.test"}, {"ad", "A"}, {"parola", "1234567890"}},
       "Parola en az 10 karakter olmalı; harf ve rakam içermeli."},
  };
  for (const Case& c : cases) {
    const SupportReply reply = post("/kayit", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_EQ(reply.body, (Json{{"hata", c.hata}})) << c.body;
  }
  // 60 characters of two bytes each is a valid name.
  std::string name_60;
  for (int i = 0; i < 60; ++i) name_60 += "ğ";
  EXPECT_EQ(
      post("/kayit", {{"eposta", "a@ornek.test"}, {"ad", name_60}, {"parola", PASSWORD}}).status,
      200);
  // Refused calls are logged too.
  EXPECT_EQ(server_.request_log().size(), std::size(cases) + 1);
}

TEST_F(Accounts, ANewDeviceNeedsACodeOnceAndTheCodeHoldsOnlyForThatDevice) {
  make_account();
  const Json from_b{{"eposta", "ayse@ornek.test"},
                    {"parola", PASSWORD},
                    {"cihaz", DEVICE_B},
                    {"cihaz_ad", "Dizüstü"}};
  const SupportReply asked = post("/giris", from_b);
  ASSERT_EQ(asked.status, 200);
  EXPECT_EQ(asked.body, (Json{{"kod_gerekli", true}}));
  const std::string kod = last_code("ayse@ornek.test", "giris");
  ASSERT_FALSE(kod.empty());

  Json other_device = from_b;
  other_device["cihaz"] = std::string(64, 'c');
  other_device["kod"] = kod;
  EXPECT_EQ(post("/giris", other_device).status, 403);

  Json with_code = from_b;
  with_code["kod"] = kod;
  const SupportReply signed_in = post("/giris", with_code);
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  EXPECT_EQ(post("/giris", from_b).body.count("anahtar"), 1u);  // trusted from now on
  const auto mails = server_.sent_mails();
  EXPECT_EQ(std::count_if(mails.begin(), mails.end(),
                          [](const SentMail& m) { return m.amac == "giris"; }),
            1);
}

TEST_F(Accounts, GuessingACodeEndsItAfterFiveTries) {
  make_account();
  const Json from_b{{"eposta", "ayse@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_B}};
  ASSERT_EQ(post("/giris", from_b).body, (Json{{"kod_gerekli", true}}));
  const std::string kod = last_code("ayse@ornek.test", "giris");
  Json guess = from_b;
  for (int i = 0; i < 5; ++i) {
    guess["kod"] = std::to_string(100000 + (std::stoi(kod) + 1 + i) % 900000);
    EXPECT_EQ(post("/giris", guess).status, 403);
  }
  guess["kod"] = kod;
  EXPECT_EQ(post("/giris", guess).body, (Json{{"hata", "Kod yanlış ya da süresi dolmuş."}}));
}

TEST_F(Accounts, TrustedDevicesAreListedAndRemovingOneEndsItsSession) {
  const std::string token_a = make_account();
  ASSERT_EQ(
      post("/giris", {{"eposta", "ayse@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_B}})
          .status,
      200);
  const SupportReply b = post("/giris", {{"eposta", "ayse@ornek.test"},
                                         {"parola", PASSWORD},
                                         {"cihaz", DEVICE_B},
                                         {"cihaz_ad", "<img src=x>"},
                                         {"kod", last_code("ayse@ornek.test", "giris")}});
  const std::string token_b = json_text(b.body, "anahtar");
  ASSERT_FALSE(token_b.empty());

  const SupportReply list = post("/guvenilir", {{"cihaz", DEVICE_A}}, token_a);
  ASSERT_EQ(list.status, 200);
  const Json& devices = list.body.at("cihazlar");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].at("ad"), "Masaüstü");
  EXPECT_EQ(devices[0].at("bu"), true);
  EXPECT_EQ(devices[1].at("ad"), "<img src=x>");
  EXPECT_EQ(devices[1].at("bu"), false);
  EXPECT_GT(devices[1].at("eklenme").get<std::int64_t>(), 1'700'000'000);

  EXPECT_EQ(post("/guvenilir/kaldir", {{"no", 99}}, token_a).status, 404);
  ASSERT_EQ(post("/guvenilir/kaldir", {{"no", devices[1].at("no")}}, token_a).status, 200);
  EXPECT_EQ(get("/ben", token_b).status, 401);
  EXPECT_EQ(get("/ben", token_a).status, 200);
  // B is a new device again.
  EXPECT_EQ(
      post("/giris", {{"eposta", "ayse@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_B}})
          .body,
      (Json{{"kod_gerekli", true}}));
}

TEST_F(Accounts, SignedOutTokensAreRefusedEverywhereWhileUnissuedOnesStillConnect) {
  const std::string token = make_account();
  ASSERT_EQ(post("/cikis", Json::object(), token).status, 200);
  EXPECT_EQ(get("/ben", token).body, (Json{{"hata", "Oturumunuz kapandı. Yeniden giriş yapın."}}));
  EXPECT_EQ(get("/gecmis", token).status, 401);
  EXPECT_EQ(post("/davet/olustur", Json::object(), token).status, 401);

  const SupportReply opened = post("/oturum/ac", {{"uzun", false}});
  const Json credentials{{"kimlik", json_text(opened.body, "kimlik")},
                         {"parola", json_text(opened.body, "parola")}};
  EXPECT_EQ(post("/oturum/baglan", credentials, token).status, 401);
  // The headless technicians of the demo use a token no account issued.
  EXPECT_EQ(post("/oturum/baglan", credentials, "demo-teknisyen").status, 200);
}

TEST_F(Accounts, PasswordResetNeedsTheCodeAndEndsTheOtherSessions) {
  const std::string old_token = make_account();
  EXPECT_EQ(post("/parola/kod", {{"eposta", "kimse@ornek.test"}}).status, 200);
  EXPECT_TRUE(last_code("kimse@ornek.test", "parola").empty());
  ASSERT_EQ(post("/parola/kod", {{"eposta", " ayse@ornek.test"}}).status, 200);
  const std::string kod = last_code("ayse@ornek.test", "parola");
  ASSERT_FALSE(kod.empty());

  Json reset{{"eposta", "ayse@ornek.test"}, {"kod", kod}, {"parola", "kisa"}, {"cihaz", DEVICE_B}};
  EXPECT_EQ(post("/parola/yenile", reset).status, 400);
  reset["parola"] = "yeni-parola-22";
  const SupportReply done = post("/parola/yenile", reset);
  ASSERT_EQ(done.status, 200) << done.body;
  const std::string new_token = json_text(done.body, "anahtar");
  EXPECT_EQ(get("/ben", new_token).status, 200);
  EXPECT_EQ(get("/ben", old_token).status, 401);
  EXPECT_EQ(
      post("/giris", {{"eposta", "ayse@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}})
          .status,
      403);
  EXPECT_EQ(post("/giris",
                 {{"eposta", "ayse@ornek.test"}, {"parola", "yeni-parola-22"}, {"cihaz", DEVICE_B}})
                .body.count("anahtar"),
            1u);
  EXPECT_EQ(post("/parola/yenile", reset).status, 403);  // the code is spent
}

TEST_F(Accounts, DeletingNeedsThePasswordAndEndsTheAccount) {
  const std::string token = make_account();
  EXPECT_EQ(post("/hesap/sil", {{"parola", "yanlis-parola-1"}}, token).body,
            (Json{{"hata", "Parola yanlış."}}));
  ASSERT_EQ(post("/hesap/sil", {{"parola", PASSWORD}}, token).status, 200);
  EXPECT_EQ(get("/ben", token).status, 401);
  EXPECT_EQ(
      post("/giris", {{"eposta", "ayse@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}})
          .status,
      403);
}

TEST_F(Accounts, HistoryKeepsEachConnectionWithItsEndStateAndNote) {
  const std::string token = make_account();
  EXPECT_EQ(get("/gecmis", token).body, (Json{{"gecmis", Json::array()}}));

  const SupportReply opened = post("/oturum/ac", {{"uzun", false}});
  const std::string kimlik = json_text(opened.body, "kimlik");
  ASSERT_EQ(post("/oturum/baglan",
                 {{"kimlik", kimlik}, {"parola", json_text(opened.body, "parola")}}, token)
                .status,
            200);
  Json entries = get("/gecmis", token).body.at("gecmis");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("kimlik"), kimlik);
  EXPECT_EQ(entries[0].at("tur"), "kimlik");
  EXPECT_EQ(entries[0].at("durum"), "bagli");
  EXPECT_EQ(entries[0].at("not"), "");
  EXPECT_EQ(entries[0].at("not_yazilir"), true);

  // The host refuses: the entry shows the end state.
  ASSERT_EQ(
      post("/oturum/kapat", {{"anahtar", json_text(opened.body, "ev_anahtari")}, {"reddet", true}})
          .status,
      200);
  entries = get("/gecmis", token).body.at("gecmis");
  EXPECT_EQ(entries[0].at("durum"), "ev-reddetti");

  const Json no = entries[0].at("no");
  const std::string injected = "<img src=x onerror=window.__xss=1>";
  ASSERT_EQ(post("/gecmis/not", {{"no", no}, {"not", injected}}, token).status, 200);
  EXPECT_EQ(get("/gecmis", token).body.at("gecmis")[0].at("not"), injected);
  EXPECT_EQ(post("/gecmis/not", {{"no", no}, {"not", std::string(501, 'n')}}, token).body,
            (Json{{"hata", "Not çok uzun."}}));
  EXPECT_EQ(post("/gecmis/not", {{"no", 77}, {"not", "x"}}, token).status, 404);
}

TEST_F(Accounts, TheRemoteViewsConnectionNoteIsTrimmedCappedAndShownInTheHistory) {
  const std::string token = make_account();
  const SupportReply opened = post("/oturum/ac", {{"uzun", false}});
  const SupportReply connected = post(
      "/oturum/baglan",
      {{"kimlik", json_text(opened.body, "kimlik")}, {"parola", json_text(opened.body, "parola")}},
      token);
  ASSERT_EQ(connected.status, 200);
  const std::string key = json_text(connected.body, "baglanti_anahtari");

  EXPECT_EQ(post("/oturum/not", {{"anahtar", key}, {"not", "  Yazıcı kuruldu \n"}}).body,
            (Json{{"not", "Yazıcı kuruldu"}}));
  EXPECT_EQ(get("/gecmis", token).body.at("gecmis")[0].at("not"), "Yazıcı kuruldu");
  const SupportReply too_long =
      post("/oturum/not", {{"anahtar", key}, {"not", std::string(501, 'n')}});
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(get("/gecmis", token).body.at("gecmis")[0].at("not"), "Yazıcı kuruldu");
  EXPECT_EQ(post("/oturum/not", {{"anahtar", key}, {"not", std::string(500, 'n')}}).status, 200);
  EXPECT_EQ(post("/oturum/not", {{"anahtar", key}, {"not", ""}}).body, (Json{{"not", ""}}));
  EXPECT_EQ(get("/gecmis", token).body.at("gecmis")[0].at("not"), "");
  // Only the technician's key writes it, and only a text.
  EXPECT_EQ(post("/oturum/not", {{"anahtar", json_text(opened.body, "ev_anahtari")}, {"not", "x"}})
                .status,
            403);
  EXPECT_EQ(post("/oturum/not", {{"anahtar", key}, {"not", 5}}).status, 400);
  EXPECT_EQ(post("/oturum/not", {{"anahtar", "yok"}, {"not", "x"}}).status, 401);
}

TEST_F(Accounts, NotesCloseAfterTheirWindow) {
  SupportServerOptions options;
  options.accounts.note_window = std::chrono::seconds(0);
  SupportServer server(options);
  // A server whose notes close at once, driven through the same calls.
  auto call = [&](const std::string& method, const std::string& path, const Json& body,
                  const std::string& token = "") {
    return server.handle(SupportRequest{path, token.empty() ? "" : "Bearer " + token,
                                        method == "GET" ? "" : dump_json(body), method});
  };
  call("POST", "/kayit", {{"eposta", "b@ornek.test"}, {"ad", "B"}, {"parola", PASSWORD}});
  call("POST", "/kayit/dogrula",
       {{"eposta", "b@ornek.test"},
        {"kod", server.sent_mails().back().kod},
        {"parola", PASSWORD},
        {"cihaz", DEVICE_A}});
  const std::string token =
      json_text(call("POST", "/giris",
                     {{"eposta", "b@ornek.test"}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}})
                    .body,
                "anahtar");
  const SupportReply opened = call("POST", "/oturum/ac", {{"uzun", false}});
  ASSERT_EQ(call("POST", "/oturum/baglan",
                 {{"kimlik", json_text(opened.body, "kimlik")},
                  {"parola", json_text(opened.body, "parola")}},
                 token)
                .status,
            200);
  const Json entry = call("GET", "/gecmis", Json::object(), token).body.at("gecmis")[0];
  EXPECT_EQ(entry.at("not_yazilir"), false);
  EXPECT_EQ(call("POST", "/gecmis/not", {{"no", entry.at("no")}, {"not", "x"}}, token).body,
            (Json{{"hata", "Bu bağlantının notu artık değiştirilemez."}}));
}

TEST_F(Accounts, TheHostSeesTheAccountsNameAndGetRoutesTakeOnlyGet) {
  const std::string token = make_account();
  const SupportReply opened = post("/oturum/ac", {{"uzun", false}});
  ASSERT_EQ(post("/oturum/baglan",
                 {{"kimlik", json_text(opened.body, "kimlik")},
                  {"parola", json_text(opened.body, "parola")}},
                 token)
                .status,
            200);
  const SupportReply seen =
      post("/oturum/bekle",
           {{"anahtar", json_text(opened.body, "ev_anahtari")}, {"durum", "bekliyor"}, {"son", 0}});
  EXPECT_EQ(seen.body.at("baglanan"),
            (Json{{"ad", "Ayşe Teknisyen"}, {"eposta", "ayse@ornek.test"}}));

  EXPECT_EQ(post("/ben", Json::object(), token).status, 405);
  EXPECT_EQ(post("/gecmis", Json::object(), token).status, 405);
  EXPECT_EQ(get("/giris", token).status, 405);
  EXPECT_EQ(get("/ben", "").status, 401);
}

TEST_F(Accounts, RequestLogCountsCallsAndHidesSecrets) {
  const std::string token = make_account();
  const SupportReply opened = post("/oturum/ac", {{"uzun", false}});
  const std::string host_key = json_text(opened.body, "ev_anahtari");
  post("/oturum/kapat", {{"anahtar", host_key}, {"reddet", true}});

  const SupportReply log = get("/sinama/gunluk", "");
  ASSERT_EQ(log.status, 200);
  int closes = 0;
  for (const Json& r : log.body.at("istekler")) {
    if (r.at("yol") == "/oturum/kapat") {
      ++closes;
      EXPECT_EQ(r.at("govde"), (Json{{"anahtar", "***"}, {"reddet", true}}));
    }
    EXPECT_EQ(dump_json(r).find(PASSWORD), std::string::npos) << r;
    EXPECT_EQ(dump_json(r).find(host_key), std::string::npos) << r;
    EXPECT_NE(r.at("yol"), "/sinama/gunluk");
  }
  EXPECT_EQ(closes, 1);
  const Json& mails = log.body.at("epostalar");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].at("amac"), "kayit");
  EXPECT_EQ(mails[0].at("eposta"), "ayse@ornek.test");
  EXPECT_THAT(json_text(mails[0], "kod"), MatchesRegex("[0-9]{6}"));
}

}  // namespace
}  // namespace bz::testing
