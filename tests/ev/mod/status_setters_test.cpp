#include "ev/mod/status_setters.h"

#include <gtest/gtest.h>

#include <string>

namespace bz::mod {
namespace {

TEST(SetSessionIdentity, TakesTextsAndIgnoresTheRest) {
  const struct {
    const char* name;
    bool device_request_mode;
    const char* reply;
    Stage asama;
    const char* kimlik;
    const char* parola;
    const char* ad;
    const char* eposta;
  } cases[] = {
      {"full reply", false,
       R"({"kimlik":"123456789","parola":"ab3xk9","baglanan":{"ad":"Ali","eposta":"a@b.c"}})",
       Stage::waiting, "123456789", "ab3xk9", "Ali", "a@b.c"},
      {"connection request", true, R"({"kimlik":"1","parola":"p","baglanan":{"ad":"Ali"}})",
       Stage::connecting, "1", "p", "Ali", ""},
      {"no person", false, R"({"kimlik":"1"})", Stage::waiting, "1", "", "", ""},
      {"person not an object", false, R"({"kimlik":"1","baglanan":"Ali"})", Stage::waiting, "1", "",
       "", ""},
      {"values not texts", false, R"({"kimlik":123,"parola":null,"baglanan":{"ad":["x"]}})",
       Stage::waiting, "", "", "", ""},
      {"reply not an object", false, R"(["kimlik"])", Stage::waiting, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SupportSession session({});
    {
      auto status = session.status.lock();
      status->kimlik = "eski";
      status->baglanan_ad = "eski";
    }
    const auto reply = parse_json(c.reply);
    ASSERT_TRUE(reply.ok()) << c.name;
    set_session_identity(session, c.device_request_mode, reply.value());
    auto status = session.status.lock();
    EXPECT_EQ(status->asama, c.asama) << c.name;
    EXPECT_EQ(status->kimlik, c.kimlik) << c.name;
    EXPECT_EQ(status->parola, c.parola) << c.name;
    EXPECT_EQ(status->baglanan_ad, c.ad) << c.name;
    EXPECT_EQ(status->baglanan_eposta, c.eposta) << c.name;
  }
}

TEST(StatusSetters, TheFileLineWritesASendIntoTheStatus) {
  SupportSession session({});
  session.status.lock()->gonderim_bitti = true;
  dosya::FileLine& line = session.file_line();
  ASSERT_TRUE(line.begin_send());
  EXPECT_FALSE(line.begin_send()) << "one send at a time";
  line.send_started("rapor.pdf");
  {
    auto status = session.status.lock();
    EXPECT_EQ(status->gonderim, "rapor.pdf gönderiliyor…");
    EXPECT_FALSE(status->gonderim_bitti);
  }
  line.end_send("✓ rapor.pdf gönderildi");
  auto status = session.status.lock();
  EXPECT_EQ(status->gonderim, "✓ rapor.pdf gönderildi");
  EXPECT_TRUE(status->gonderim_bitti);
  EXPECT_FALSE(line.send_running());
}

TEST(StatusSetters, ResetForRunKeepsPreviousSession) {
  SupportSession session({});
  {
    auto status = session.status.lock();
    status->asama = Stage::ended;
    status->ileti = "Oturum sona erdi.";
    status->onceki_ileti = "Oturum sona erdi.";
    status->onceki_gunluk = {"0 sn bağlanıyor"};
    status->mikrofon = true;
  }
  reset_status_for_run(session, true);
  auto status = session.status.lock();
  EXPECT_EQ(status->asama, Stage::preparing);
  EXPECT_EQ(status->ileti, "");
  EXPECT_FALSE(status->mikrofon);
  EXPECT_TRUE(status->katilimsiz);
  EXPECT_TRUE(status->gezgin_izinli);
  EXPECT_EQ(status->onceki_ileti, "Oturum sona erdi.");
  EXPECT_EQ(status->onceki_gunluk, std::vector<std::string>{"0 sn bağlanıyor"});
}

}  // namespace
}  // namespace bz::mod
