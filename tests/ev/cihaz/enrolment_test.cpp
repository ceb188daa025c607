// Enrolment, device status, the access switch and release against the local support server over
// real HTTPS on 127.0.0.1:443 (the test runs in a private network namespace), and the reply
// rules against the scripted double.

#include "ev/cihaz/enrolment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ev/cihaz/autostart.h"
#include "ev/cihaz/device_record.h"
#include "ev/cihaz/device_state.h"
#include "ortak/program_folders.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"
#include "support/support_server_http.h"
#include "support/tls_listener.h"
#include "local_server.h"

namespace bz::cihaz {
namespace {

namespace fs = std::filesystem;
using bz::testing::Reply;
using bz::testing::ScriptedServer;
using bz::testing::SupportReply;
using bz::testing::SupportRequest;
using bz::testing::SupportServer;
using bz::testing::TlsListener;

class EnrolmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_folder_roots({scratch_ / "config", scratch_ / "lib", scratch_ / "opt"});
    reset_device_state();
    set_help_key(std::nullopt);
  }
  void TearDown() override { set_folder_roots(default_folder_roots()); }

  fs::path folder() const { return scratch_ / "config" / "Brisundal Duzu"; }

  testing::ScratchFolder scratch_;
};

TEST_F(EnrolmentTest, EnrolStatusAccessOffAndOnThenRelease) {
  LocalServer local;
  const std::string token = local.enrolment_token(local.sign_in("ayse@ornek.test"));

  const auto enrolled = register_device(token, "  Muhasebe \u00d6n B\u00fcro  ", std::nullopt);
  ASSERT_TRUE(enrolled.ok()) << enrolled.error();
  const auto devices = local.server().enrolled_devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].ad, "Muhasebe \u00d6n B\u00fcro");
  EXPECT_EQ(devices[0].eposta, "ayse@ornek.test");
  const DeviceStatus expected{true, devices[0].kimlik, "Muhasebe \u00d6n B\u00fcro", true, false, ""};
  EXPECT_EQ(*enrolled, expected);
  EXPECT_EQ(device_status(), expected);
  EXPECT_EQ(device_status_json(device_status()),
            R"({"kayitli":true,"kimlik":")" + devices[0].kimlik +
                R"(","ad":"Muhasebe Ön Büro","erisim":true,"cevrimici":false,"hata":""})");
  EXPECT_TRUE(fs::exists(autostart_path()));

  // The token was used up.
  EXPECT_EQ(register_device(token, "", "PC").error(),
            "Kurulum anahtar\u0131 ge\u00e7ersiz ya da s\u00fcresi dolmu\u015f.");
  EXPECT_EQ(local.server().enrolled_devices().size(), 1u);

  ASSERT_TRUE(set_device_access(false).ok());
  EXPECT_FALSE(device_status().erisim);
  EXPECT_FALSE(fs::exists(autostart_path()));
  ASSERT_TRUE(set_device_access(true).ok());
  EXPECT_TRUE(device_status().erisim);
  EXPECT_TRUE(fs::exists(autostart_path()));

  set_device_online(true);
  set_help_key(std::string(32, 'y'));
  ASSERT_TRUE(release_device().ok());
  EXPECT_TRUE(local.server().enrolled_devices().empty());
  EXPECT_EQ(device_status(), (DeviceStatus{false, "", "", true, false, ""}));
  EXPECT_FALSE(fs::exists(folder() / "cihaz.dat"));
  EXPECT_FALSE(fs::exists(autostart_path()));
  EXPECT_FALSE(help_key().has_value());
}

TEST_F(EnrolmentTest, ReleaseWithTheServerUnreachableForgetsHereAndSaysSo) {
  {
    LocalServer local;
    const std::string token = local.enrolment_token(local.sign_in("ayse@ornek.test"));
    ASSERT_TRUE(register_device(token, "PC", std::nullopt).ok());
    ASSERT_TRUE(set_device_access(false).ok());
  }  // the server is gone: nothing listens on 127.0.0.1:443 any more
  set_device_hata("Sunucuya ula\u015f\u0131lam\u0131yor; yeniden deneniyor.");
  const Result<void> released = release_device();
  ASSERT_FALSE(released.ok());
  EXPECT_EQ(released.error(), TEXT_RELEASE_NOT_TOLD);
  // Forgotten here all the same; the marker stays as it was.
  EXPECT_EQ(device_status(), (DeviceStatus{false, "", "", false, false, ""}));
  EXPECT_FALSE(fs::exists(folder() / "cihaz.dat"));
  EXPECT_TRUE(fs::exists(folder() / "cihaz-erisim-kapali"));
}

TEST_F(EnrolmentTest, ReleaseOfAComputerTheServerNoLongerKnowsIsDone) {
  LocalServer local;
  ASSERT_TRUE(save_device_record(DeviceRecord{"123456789", "PC", std::string(40, 'k')}).ok());
  EXPECT_TRUE(release_device().ok());  // 401: already gone from the account
  EXPECT_FALSE(device_status().kayitli);
  EXPECT_TRUE(release_device().ok());  // no record: nothing to tell
}

TEST_F(EnrolmentTest, RepliesThatStoreNothing) {
  ScriptedServer server;
  const std::string key20(20, 'k');
  struct Case {
    std::string name;
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"10-byte ID", Reply::json(200, {{"kimlik", "1234567890"}, {"cihaz_anahtari", key20}}),
       std::string(TEXT_ENROL_INVALID_REPLY)},
      {"19-byte key",
       Reply::json(200, {{"kimlik", "123456789"}, {"cihaz_anahtari", std::string(19, 'k')}}),
       std::string(TEXT_ENROL_INVALID_REPLY)},
      {"no body", Reply::raw(200, ""), std::string(TEXT_ENROL_INVALID_REPLY)},
      {"201 with a valid body",
       Reply::json(201, {{"kimlik", "123456789"}, {"cihaz_anahtari", key20}}),
       std::string(TEXT_ENROL_UNREACHABLE)},
      {"429 with hata", Reply::json(429, {{"hata", "Biraz bekleyin."}}), "Biraz bekleyin."},
      {"400 with an empty hata", Reply::json(400, {{"hata", ""}}), ""},
      {"500 with a numeric hata", Reply::json(500, {{"hata", 5}}),
       std::string(TEXT_ENROL_UNREACHABLE)},
      {"no reply", Reply::close(), std::string(TEXT_ENROL_UNREACHABLE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("/api/cihaz/kaydol", c.reply);
    const auto result = register_device("jeton", "PC", std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(load_device_record().has_value());
  }

  // A reply without "ad" stores an empty name; the request carries the cleaned name.
  server.push("/api/cihaz/kaydol", Reply::json(200, {{"kimlik", "123456789"}, {"cihaz_anahtari", key20}}));
  set_device_hata("eski");
  const auto enrolled = register_device("j-1", "a<b>\t\\c'd", std::nullopt);
  ASSERT_TRUE(enrolled.ok()) << enrolled.error();
  EXPECT_EQ(load_device_record(), (DeviceRecord{"123456789", "", key20}));
  EXPECT_EQ(enrolled->hata, "");
  EXPECT_EQ(server.requests().back().body, R"({"ad":"abcd","jeton":"j-1"})");
}

TEST(EnrolmentName, TrimsFallsBackCleansAndCuts) {
  const std::string seventy(70, 'x');
  struct Case {
    std::string ad;
    std::optional<std::string> computer;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {seventy, std::nullopt, std::string(60, 'x')},
      {"a\tb\\c<d", std::nullopt, "abcd"},
      {"\u00c7a\u011fr\u0131'n\u0131n PC \u6771", std::nullopt, "\u00c7a\u011fr\u0131n\u0131n PC \u6771"},
      {" \u00a0\u3000 ", "OFIS-1", "OFIS-1"},
      {"", "<>", ""},
      {"", "", "Bilgisayar\u0131m"},
      {"   ", std::nullopt, "Bilgisayar\u0131m"},
      {"<>", std::nullopt, ""},
      {"a\u0085b\u009fc\u007fd", std::nullopt, "abcd"},
      {std::string(59, 'y') + "\u011f\u011f", std::nullopt, std::string(59, 'y') + "\u011f"},
  };
  for (const auto& c : cases) EXPECT_EQ(enrolment_name(c.ad, c.computer), c.sent) << c.ad;
}

}  // namespace
}  // namespace bz::cihaz
