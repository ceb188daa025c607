// Wake-on-LAN on the local support server: who helps wake a computer, what order each helper
// gets, and the route's checks.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/support_server.h"
#include "support/support_wake.h"

namespace bz::testing {
namespace {

using namespace std::chrono_literals;

// Polls `condition` until it holds or 10 s have passed.
template <class F>
bool wait_for(F condition) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

Json entry(const std::string& lan, const std::string& mac, const std::string& broadcast) {
  return Json{{"ag", lan}, {"mac", mac}, {"yayin", broadcast}};
}

class Wake : public ::testing::Test {
 protected:
  const WakeBook::Clock::time_point now_ = WakeBook::Clock::now();
  const std::vector<EnrolledDevice> devices_ = {{"111111111", "Uyuyan", "ayse@ornek.test"},
                                                {"222222222", "Yardimci", "ayse@ornek.test"},
                                                {"333333333", "BaskaAg", "ayse@ornek.test"},
                                                {"444444444", "Eski", "ayse@ornek.test"},
                                                {"555555555", "Yabanci", "can@ornek.test"}};
  WakeBook book_;

  void SetUp() override {
    // The sleeping computer was last seen on two LANs; the helper shares the first.
    book_.note_survey("111111111",
                      {entry("lan-1", "00:1a:2b:3c:4d:01", "192.168.1.255"),
                       entry("lan-9", "00:1a:2b:3c:4d:09", "10.9.255.255"), Json("bozuk"),
                       Json{{"ag", "lan-1"}, {"mac", 7}, {"yayin", "x"}}},
                      now_ - 1h);
    book_.note_survey("222222222",
                      {entry("lan-1", "00:1a:2b:3c:4d:02", "192.168.1.255"),
                       entry("lan-1", "00:1a:2b:3c:4d:12", "192.168.1.255"),
                       entry("lan-5", "00:1a:2b:3c:4d:22", "10.5.255.255")},
                      now_ - 5s);
    book_.note_survey("333333333",
                      Json::array({entry("lan-2", "00:1a:2b:3c:4d:03", "192.168.2.255")}), now_);
    book_.note_survey("444444444",
                      Json::array({entry("lan-9", "00:1a:2b:3c:4d:04", "10.9.255.255")}),
                      now_ - WakeBook::ONLINE_FOR);
    book_.note_survey("555555555",
                      Json::array({entry("lan-1", "00:1a:2b:3c:4d:05", "192.168.1.255")}), now_);
  }
};

TEST_F(Wake, OnlyOnlineComputersOfTheAccountOnASharedLanHelp) {
  const SupportReply reply =
      book_.order_wake({{"kimlik", "111111111"}}, "ayse@ornek.test", devices_, now_);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, (Json{{"yardimci", {"Yardimci"}}}));
  // The sleeping computer's MACs on the shared LAN, the helper's broadcasts there, once each.
  EXPECT_EQ(book_.take_order("222222222"),
            (Json{{"mac", {"00:1a:2b:3c:4d:01"}}, {"yayin", {"192.168.1.255"}}}));
  EXPECT_FALSE(book_.take_order("222222222"));
  for (const char* other : {"111111111", "333333333", "444444444", "555555555"})
    EXPECT_FALSE(book_.has_order(other)) << other;

  EXPECT_TRUE(book_.can_be_woken("111111111", devices_, now_));
  EXPECT_FALSE(book_.can_be_woken("333333333", devices_, now_));
  // The helper's last poll ages out: nobody is left to wake the computer.
  EXPECT_FALSE(book_.can_be_woken("111111111", devices_, now_ + WakeBook::ONLINE_FOR));
}

TEST_F(Wake, RefusalsOfTheOrder) {
  EXPECT_EQ(book_.order_wake({{"kimlik", "333333333"}}, "ayse@ornek.test", devices_, now_).status,
            409);
  EXPECT_EQ(book_.order_wake({{"kimlik", "111111111"}}, "can@ornek.test", devices_, now_).status,
            404);
  EXPECT_EQ(book_.order_wake({{"kimlik", "999999999"}}, "ayse@ornek.test", devices_, now_).status,
            404);
  EXPECT_EQ(book_.order_wake({{"kimlik", 111111111}}, "ayse@ornek.test", devices_, now_).status,
            400);
  EXPECT_FALSE(book_.has_order("222222222"));
}

TEST(WakeRoute, AHelpersHeldLongPollAnswersWithTheOrder) {
  SupportServer server(SupportServerOptions{.long_poll_limit = 20s});
  const auto post = [&](const std::string& path, const Json& body, const std::string& token) {
    return server.handle(
        SupportRequest{path, token.empty() ? "" : "Bearer " + token, dump_json(body)});
  };
  // An account, signed in, with two computers enrolled through its tokens.
  ASSERT_EQ(
      post("/kayit",
           {{"eposta", "ayse@ornek.test"}, {"ad", "Ay\u015fe"}, {"parola", "gizli-parola-1"}}, "")
          .status,
      200);
  const std::string kod = server.sent_mails().back().kod;
  const std::string device(64, 'a');
  ASSERT_EQ(post("/kayit/dogrula",
                 {{"eposta", "ayse@ornek.test"},
                  {"kod", kod},
                  {"parola", "gizli-parola-1"},
                  {"cihaz", device}},
                 "")
                .status,
            200);
  const std::string token = json_text(
      post("/giris",
           {{"eposta", "ayse@ornek.test"}, {"parola", "gizli-parola-1"}, {"cihaz", device}}, "")
          .body,
      "anahtar");
  ASSERT_FALSE(token.empty());
  std::vector<std::string> ids, keys;
  for (const char* name : {"Uyuyan", "Yardimci"}) {
    const std::string jeton =
        json_text(post("/bilgisayarlarim/jeton", Json::object(), token).body, "jeton");
    const SupportReply enrolled = post("/cihaz/kaydol", {{"jeton", jeton}, {"ad", name}}, "");
    ASSERT_EQ(enrolled.status, 200) << enrolled.body;
    ids.push_back(json_text(enrolled.body, "kimlik"));
    keys.push_back(json_text(enrolled.body, "cihaz_anahtari"));
  }
  // The sleeping computer was last seen on lan-1; the helper's poll reports the same LAN and waits.
  server.note_device_survey(ids[0],
                            Json::array({entry("lan-1", "00:1a:2b:3c:4d:01", "192.168.1.255")}));
  auto poll = std::async(std::launch::async, [&] {
    return post("/cihaz/bekle",
                {{"anahtar", keys[1]},
                 {"ag", Json::array({entry("lan-1", "00:1a:2b:3c:4d:02", "192.168.1.255")})}},
                "");
  });
  ASSERT_TRUE(wait_for([&] {
    return post("/bilgisayarlarim/uyandir", {{"kimlik", ids[0]}}, token).status == 200;
  }));

  ASSERT_EQ(poll.wait_for(10s), std::future_status::ready) << "the held poll was not woken";
  const SupportReply reply = poll.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.value("uyandir", Json()),
            (Json{{"mac", {"00:1a:2b:3c:4d:01"}}, {"yayin", {"192.168.1.255"}}}));
  EXPECT_EQ(post("/bilgisayarlarim/uyandir", {{"kimlik", ids[0]}}, "").status, 401);
  server.stop();
}

}  // namespace
}  // namespace bz::testing
