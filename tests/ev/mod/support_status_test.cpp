#include "ev/mod/support_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ortak/json.h"
#include "repeat_text.h"

namespace bz::mod {
namespace {

using testing::repeat;

TEST(SupportStatusJson, FullyPopulatedRecordInFieldOrder) {
  SupportStatus s;
  s.asama = Stage::connected;
  s.kimlik = "123456789";
  s.parola = "ab3xk9";
  s.baglanan_ad = "Ayşe Yılmaz";
  s.baglanan_eposta = "ayse@example.com";
  s.kalan_sn = 3599;
  s.ileti = "Bitti.";
  s.giden_pano = 3;
  s.giden_imlec = 4;
  s.kare = 4294967295u;
  s.pano_degisim = 6;
  s.pano_okunamadi = 7;
  s.pano_sira = 8;
  s.dosyalar = {"a.txt", "b c.pdf"};
  s.dosya_klasoru = "/home/ayse/Brisundal Duzu";
  s.bit_kbps = 2500;
  s.cevirme_ms = 1.5f;
  s.kodlama_ms = 0.1f;
  s.sohbet = {{true, "merhaba"}, {false, "selam"}};
  s.gonderim = "rapor.pdf gönderiliyor…";
  s.gonderim_bitti = true;
  s.katilimsiz = true;
  s.masaustu = "Default";
  s.baglanti_gunlugu = {"0 sn bağlanıyor", "2 sn bağlandı"};
  s.onceki_ileti = "Oturum bitti.";
  s.onceki_gunluk = {"eski"};
  s.ses = "ses yok";
  s.ses_paket = 50;
  s.ses_tepe = 0.25f;
  s.ses_surec_disi = true;
  s.gezgin_soru = true;
  s.gezgin_izinli = true;
  s.gezgin_son = "Belgeler klasörüne dosya yüklüyor";
  s.karartma = true;
  s.kayit = true;
  s.mikrofon = true;
  s.mikrofon_paket = 25;
  s.mikrofon_hata = "kapandı";
  s.cizim = true;
  s.giris_kapali = true;
  s.pano_kapali = true;
  s.davet_ad = "Ali";
  s.davet_eposta = "ali@example.com";
  s.davet_hata = "Davet bulunamadı.";

  const std::string expected =
      R"({"asama":"bagli","kimlik":"123456789","parola":"ab3xk9","baglanan_ad":"Ayşe Yılmaz",)"
      R"("baglanan_eposta":"ayse@example.com","kalan_sn":3599,"ileti":"Bitti.","giden_pano":3,)"
      R"("giden_imlec":4,"kare":4294967295,"pano_degisim":6,"pano_okunamadi":7,"pano_sira":8,)"
      R"("dosyalar":["a.txt","b c.pdf"],"dosya_klasoru":"/home/ayse/Brisundal Duzu",)"
      R"("bit_kbps":2500,"cevirme_ms":1.5,"kodlama_ms":0.1,)"
      R"("sohbet":[{"ben":true,"m":"merhaba"},{"ben":false,"m":"selam"}],)"
      R"("gonderim":"rapor.pdf gönderiliyor…","gonderim_bitti":true,"katilimsiz":true,)"
      R"("masaustu":"Default","baglanti_gunlugu":["0 sn bağlanıyor","2 sn bağlandı"],)"
      R"("onceki_ileti":"Oturum bitti.","onceki_gunluk":["eski"],"ses":"ses yok",)"
      R"("ses_paket":50,"ses_tepe":0.25,"ses_surec_disi":true,"gezgin_soru":true,)"
      R"("gezgin_izinli":true,"gezgin_son":"Belgeler klasörüne dosya yüklüyor","karartma":true,)"
      R"("kayit":true,"mikrofon":true,"mikrofon_paket":25,"mikrofon_hata":"kapandı",)"
      R"("cizim":true,"giris_kapali":true,"pano_kapali":true,"davet_ad":"Ali",)"
      R"("davet_eposta":"ali@example.com","davet_hata":"Davet bulunamadı."})";
  EXPECT_EQ(status_json(s), expected);
  EXPECT_EQ(status_json(clone_status(s)), expected);
}

TEST(SupportStatusJson, EmptyRecordHas44KeysInOrder) {
  const std::string expected =
      R"({"asama":"","kimlik":"","parola":"","baglanan_ad":"","baglanan_eposta":"",)"
      R"("kalan_sn":0,"ileti":"","giden_pano":0,"giden_imlec":0,"kare":0,"pano_degisim":0,)"
      R"("pano_okunamadi":0,"pano_sira":0,"dosyalar":[],"dosya_klasoru":"","bit_kbps":0,)"
      R"("cevirme_ms":0,)"
      R"("kodlama_ms":0,"sohbet":[],"gonderim":"","gonderim_bitti":false,"katilimsiz":false,)"
      R"("masaustu":"","baglanti_gunlugu":[],"onceki_ileti":"","onceki_gunluk":[],"ses":"",)"
      R"("ses_paket":0,"ses_tepe":0,"ses_surec_disi":false,"gezgin_soru":false,)"
      R"("gezgin_izinli":false,"gezgin_son":"","karartma":false,"kayit":false,)"
      R"("mikrofon":false,"mikrofon_paket":0,"mikrofon_hata":"","cizim":false,)"
      R"("giris_kapali":false,"pano_kapali":false,"davet_ad":"","davet_eposta":"",)"
      R"("davet_hata":""})";
  const std::string text = status_json(SupportStatus{});
  EXPECT_EQ(text, expected);
  const auto parsed = parse_json(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().size(), 44u);
}

// Each boolean lands under its own key: with only one of them true, exactly that key says true.
TEST(SupportStatusJson, EachBooleanUnderItsOwnKey) {
  const struct {
    bool SupportStatus::*field;
    const char* key;
  } cases[] = {
      {&SupportStatus::gonderim_bitti, "gonderim_bitti"},
      {&SupportStatus::katilimsiz, "katilimsiz"},
      {&SupportStatus::ses_surec_disi, "ses_surec_disi"},
      {&SupportStatus::gezgin_soru, "gezgin_soru"},
      {&SupportStatus::gezgin_izinli, "gezgin_izinli"},
      {&SupportStatus::karartma, "karartma"},
      {&SupportStatus::kayit, "kayit"},
      {&SupportStatus::mikrofon, "mikrofon"},
      {&SupportStatus::cizim, "cizim"},
      {&SupportStatus::giris_kapali, "giris_kapali"},
      {&SupportStatus::pano_kapali, "pano_kapali"},
  };
  for (const auto& c : cases) {
    SupportStatus s;
    s.*c.field = true;
    const auto parsed = parse_json(status_json(s));
    ASSERT_TRUE(parsed.ok());
    for (const auto& item : parsed.value().items()) {
      if (!item.value().is_boolean()) continue;
      EXPECT_EQ(item.value().get<bool>(), item.key() == c.key) << c.key << " set, " << item.key();
    }
  }
}

TEST(SupportStatusJson, NumbersAndTexts) {
  const struct {
    const char* name;
    void (*fill)(SupportStatus&);
    const char* fragment;
  } cases[] = {
      {"negative seconds", [](SupportStatus& s) { s.kalan_sn = -5; }, R"("kalan_sn":-5,)"},
      {"lowest seconds", [](SupportStatus& s) { s.kalan_sn = INT64_MIN; },
       R"("kalan_sn":-9223372036854775808,)"},
      {"NaN", [](SupportStatus& s) { s.cevirme_ms = std::numeric_limits<float>::quiet_NaN(); },
       R"("cevirme_ms":null,)"},
      {"infinity", [](SupportStatus& s) { s.kodlama_ms = std::numeric_limits<float>::infinity(); },
       R"("kodlama_ms":null,)"},
      {"minus infinity",
       [](SupportStatus& s) { s.ses_tepe = -std::numeric_limits<float>::infinity(); },
       R"("ses_tepe":null,)"},
      {"0.1f", [](SupportStatus& s) { s.ses_tepe = 0.1f; }, R"("ses_tepe":0.1,)"},
      {"float above 2^24", [](SupportStatus& s) { s.kodlama_ms = 16777218.0f; },
       R"("kodlama_ms":16777218,)"},
      {"escapes", [](SupportStatus& s) { s.kimlik = "a\"b\\c\n\t\x01/"; },
       R"("kimlik":"a\"b\\c\n\t\u0001/",)"},
      {"invalid UTF-8", [](SupportStatus& s) { s.ileti = "x\xFFy\xC3"; },
       "\"ileti\":\"x\xEF\xBF\xBDy\xEF\xBF\xBD\","},
      {"invalid UTF-8 in a list", [](SupportStatus& s) { s.dosyalar = {"\xC0z"}; },
       "\"dosyalar\":[\"\xEF\xBF\xBDz\"],"},
      {"invalid UTF-8 in chat",
       [](SupportStatus& s) {
         s.sohbet = {{false, "\xE2\x82"}};
       },
       "\"sohbet\":[{\"ben\":false,\"m\":\"\xEF\xBF\xBD\"}],"},
  };
  for (const auto& c : cases) {
    SupportStatus s;
    c.fill(s);
    const std::string text = status_json(s);
    EXPECT_NE(text.find(c.fragment), std::string::npos) << c.name << ": " << text;
    EXPECT_TRUE(parse_json(text).ok()) << c.name;
  }
}

TEST(SupportStatusJson, FloatsReadBackAsTheSameValue) {
  for (const float value : {0.1f, 1.0f / 3.0f, 1e-7f, 3.4028235e38f, -0.5f, 123.456f}) {
    SupportStatus s;
    s.cevirme_ms = value;
    const auto parsed = parse_json(status_json(s));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(static_cast<float>(parsed.value()["cevirme_ms"].get<double>()), value);
  }
}

TEST(ChatHistory, LineCutToTheCharacterLimit) {
  SupportStatus s;
  push_chat_history(s, false, repeat("ğ", 2500));
  ASSERT_EQ(s.sohbet.size(), 1u);
  EXPECT_EQ(s.sohbet[0], (ChatMessage{false, repeat("ğ", 2000)}));
}

TEST(ChatHistory, OldestLineGoesAfter200) {
  SupportStatus s;
  for (int i = 0; i <= 200; ++i) push_chat_history(s, i % 2 == 0, "satır " + std::to_string(i));
  ASSERT_EQ(s.sohbet.size(), 200u);
  EXPECT_EQ(s.sohbet.front(), (ChatMessage{false, "satır 1"}));
  EXPECT_EQ(s.sohbet.back(), (ChatMessage{true, "satır 200"}));
}

TEST(FreshStatus, KeepsOnlyThePreviousSessionsEndTextAndLog) {
  for (const bool device_request_mode : {false, true}) {
    for (const bool first_session : {true, false}) {
      SupportStatus current;
      current.asama = Stage::ended;
      current.parola = "gizli1";
      current.kalan_sn = 12;
      current.sohbet = {{true, "merhaba"}};
      current.giris_kapali = true;
      current.baglanti_gunlugu = {"bu oturum"};
      if (!first_session) {
        current.onceki_ileti = "Bağlantı kesildi.";
        current.onceki_gunluk = {"0 sn bağlanıyor", "3 sn bağlandı"};
      }

      SupportStatus expected;
      expected.asama = Stage::preparing;
      expected.katilimsiz = device_request_mode;
      expected.gezgin_izinli = device_request_mode;
      expected.onceki_ileti = current.onceki_ileti;
      expected.onceki_gunluk = current.onceki_gunluk;
      EXPECT_EQ(status_json(fresh_status(current, device_request_mode)), status_json(expected))
          << "device_request_mode " << device_request_mode << ", first " << first_session;
    }
  }
}

}  // namespace
}  // namespace bz::mod
