// The device long-poll against the local support server over real HTTPS on 127.0.0.1:443
// (private network namespace): a freshly started program gets its help key at once, a held poll
// carries a technician's connection request whose keys open the session for both sides, and a
// computer released from its account while its poll is held is forgotten here.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "bz_build_config.h"
#include "ajan/device_poll_pass.h"
#include "ev/cihaz/device_state.h"
#include "ev/cihaz/enrolment.h"
#include "ev/cihaz/local_server.h"
#include "ortak/program_folders.h"
#include "support/scratch_folder.h"

namespace bz::ajan {
namespace {

using namespace std::chrono_literals;
using cihaz::LocalServer;
using testing::SupportReply;

template <class Pred>
bool eventually(Pred pred) {
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class DevicePollServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_folder_roots({scratch_ / "config", scratch_ / "lib", scratch_ / "opt"});
    cihaz::reset_device_state();
    cihaz::set_help_key(std::nullopt);
  }
  void TearDown() override {
    cihaz::set_help_key(std::nullopt);
    cihaz::reset_device_state();
    set_folder_roots(default_folder_roots());
  }

  // The program's own record, server client and forgetting; the session task is recorded.
  DevicePollDeps deps() {
    DevicePollDeps d;
    d.load_record = [] { return cihaz::load_device_record(); };
    d.access_open = [] { return cihaz::device_access_open(); };
    d.post = [](const Json& body) { return cihaz::api_post(POLL_PATH, body, POLL_TIMEOUT_S); };
    d.save_record = [](const cihaz::DeviceRecord& k) { (void)cihaz::save_device_record(k); };
    d.forget_device = [] {
      cihaz::set_help_key(std::nullopt);
      (void)cihaz::remove_user_device_record();
    };
    d.os_name = [] { return std::string("Debian GNU/Linux 12 (bookworm)"); };
    d.hardware_summary = [] { return Json{{"bellek_mb", 4096}}; };
    d.lan_survey = [] { return Json::array(); };
    d.start_wake = [](Json) {};
    d.spawn_session = [this](Json request, std::shared_ptr<mod::SupportSession>) {
      spawned_.set_value(std::move(request));
    };
    d.refuse_busy = [](std::string) {};
    d.clock = std::make_shared<ScaledClock>(100.0);  // the loop's own pauses in 1/100
    return d;
  }

  PollVariant agent_variant() { return PollVariant{.vurire = true, .slot = &slot_, .started = {}}; }

  testing::ScratchFolder scratch_;
  mod::SessionSlot slot_;
  std::promise<Json> spawned_;
};

TEST_F(DevicePollServerTest, HeldPollCarriesAConnectionRequestOfTheAccount) {
  LocalServer local;
  const std::string account = local.sign_in("ayse@ornek.test");
  const auto enrolled = cihaz::register_device(local.enrolment_token(account), "Muhasebe", {});
  ASSERT_TRUE(enrolled.ok()) << enrolled.error();
  DevicePoll poll(agent_variant(), deps());

  // A program without a help key is answered at once, with a key and its start recorded.
  EXPECT_EQ(poll.pass(), PassEnd::answered);
  ASSERT_TRUE(cihaz::help_key().has_value());
  EXPECT_TRUE(cihaz::device_state().cevrimici);
  auto devices = local.server().enrolled_devices();
  ASSERT_EQ(devices.size(), 1u);
  const std::int64_t started_at = devices[0].baslangic;
  EXPECT_GT(started_at, 0);
  EXPECT_EQ(devices[0].son_bekleme,
            (Json{{"ag", Json::array()},
                  {"donanim", {{"bellek_mb", 4096}}},
                  {"sistem", "Debian GNU/Linux 12 (bookworm)"},
                  {"surum", std::string(build::VERSION)},
                  {"vurire", true}}));

  // The next poll is held until a technician of the account asks for a connection.
  auto held = std::async(std::launch::async, [&] { return poll.pass(); });
  ASSERT_TRUE(eventually([&] { return local.server().enrolled_devices()[0].cevrimici; }));
  EXPECT_EQ(held.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(local.post("/bilgisayarlarim/baglan", {{"kimlik", enrolled->kimlik}}).status, 401);
  const std::string stranger = local.sign_in("mehmet@ornek.test");
  EXPECT_EQ(
      local.post("/bilgisayarlarim/baglan", {{"kimlik", enrolled->kimlik}}, stranger).status, 404);
  const SupportReply connected =
      local.post("/bilgisayarlarim/baglan", {{"kimlik", enrolled->kimlik}}, account);
  ASSERT_EQ(connected.status, 200) << connected.body;
  EXPECT_EQ(connected.body["kimlik"], enrolled->kimlik);

  ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(held.get(), PassEnd::answered);
  auto spawned = spawned_.get_future();
  ASSERT_EQ(spawned.wait_for(0s), std::future_status::ready);
  const Json istek = spawned.get();
  EXPECT_EQ(istek["kimlik"], enrolled->kimlik);
  EXPECT_EQ(istek["baglanan"], (Json{{"ad", "Ay\u015fe"}, {"eposta", "ayse@ornek.test"}}));
  ASSERT_NE(slot_.get(), nullptr);

  // The request's key is the host side of a session that is connected from the start; the
  // reply's key its technician side.
  const SupportReply offer = local.post(
      "/oturum/sinyal", {{"anahtar", connected.body["baglanti_anahtari"]},
                         {"ileti", {{"tur", "teklif"}, {"aciklama", "v=0"}}}});
  EXPECT_EQ(offer.status, 200) << offer.body;
  const SupportReply host = local.post(
      "/oturum/bekle", {{"anahtar", istek["ev_anahtari"]}, {"durum", "bagli"}, {"son", 0}});
  ASSERT_EQ(host.status, 200) << host.body;
  EXPECT_EQ(host.body["durum"], "bagli");
  EXPECT_EQ(host.body["baglanan"]["eposta"], "ayse@ornek.test");
  EXPECT_EQ(host.body["iletiler"][0]["ileti"]["tur"], "teklif");
  // No password session opens under the computer's ID.
  EXPECT_EQ(local.post("/oturum/baglan", {{"kimlik", enrolled->kimlik}, {"parola", ""}}, account)
                .status,
            403);
  // The same program keeps its start time.
  EXPECT_EQ(local.server().enrolled_devices()[0].baslangic, started_at);
}

TEST_F(DevicePollServerTest, ReleaseDuringAHeldPollForgetsTheComputerHere) {
  LocalServer local;
  const std::string account = local.sign_in("ayse@ornek.test");
  const auto enrolled = cihaz::register_device(local.enrolment_token(account), "Muhasebe", {});
  ASSERT_TRUE(enrolled.ok()) << enrolled.error();
  const auto record = cihaz::load_device_record();
  ASSERT_TRUE(record.has_value());
  DevicePoll poll(agent_variant(), deps());
  ASSERT_EQ(poll.pass(), PassEnd::answered);  // the help key

  auto held = std::async(std::launch::async, [&] { return poll.pass(); });
  ASSERT_TRUE(eventually([&] { return local.server().enrolled_devices()[0].cevrimici; }));
  ASSERT_EQ(local.post("/cihaz/birak", {{"anahtar", record->anahtar}}).status, 200);
  ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(held.get(), PassEnd::removed);
  EXPECT_FALSE(cihaz::load_device_record().has_value());
  EXPECT_FALSE(cihaz::help_key().has_value());
  EXPECT_EQ(cihaz::device_state().hata, TEXT_REMOVED_FROM_ACCOUNT);
  EXPECT_EQ(poll.pass(), PassEnd::idle);
}

}  // namespace
}  // namespace bz::ajan
