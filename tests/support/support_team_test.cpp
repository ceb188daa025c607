// The support server's computer list, teams and administration through its request entry point:
// what an owner and a team member see and may change, the team's rules, and the administration
// panel's code, key and refusals (401, 403, 419).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support_server_calls.h"

namespace bz::testing {
namespace {

using namespace std::chrono_literals;

const std::string OWNER = "sahip@ornek.test";
const std::string MEMBER = "uye@ornek.test";
const std::string ADMIN = "yonetici@ornek.test";

class Team : public SupportServerCalls {
 protected:
  explicit Team(std::chrono::seconds admin_key_lifetime = 15min)
      : SupportServerCalls(SupportServerOptions{.administrators = {ADMIN},
                                                .admin_key_lifetime = admin_key_lifetime}) {}

  // Enrols a computer in the token's account; its kimlik.
  std::string enrol(const std::string& token, const std::string& ad) {
    const SupportReply jeton = post("/bilgisayarlarim/jeton", Json::object(), token);
    const SupportReply enrolled =
        post("/cihaz/kaydol", {{"ad", ad}, {"jeton", json_text(jeton.body, "jeton")}});
    EXPECT_EQ(enrolled.status, 200) << enrolled.body;
    return json_text(enrolled.body, "kimlik");
  }

  // The list's names in the server's order, with "*" after a team computer's name.
  std::vector<std::string> names(const std::string& token) {
    const SupportReply list = get("/bilgisayarlarim", token);
    EXPECT_EQ(list.status, 200) << list.body;
    std::vector<std::string> out;
    for (const Json& c : list.body["bilgisayarlar"])
      out.push_back(c["ad"].get<std::string>() + (c["sahip"].get<bool>() ? "" : "*"));
    return out;
  }
};

TEST_F(Team, OwnerKeepsGroupsNotesAndNamesOfTheirComputers) {
  const std::string token = make_account(OWNER, "Sahip");
  const std::string muhasebe = enrol(token, "Muhasebe-1");
  const std::string ev = enrol(token, "Ev");

  const SupportReply list = get("/bilgisayarlarim", token);
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body["sinir"], 10);
  ASSERT_EQ(list.body["bilgisayarlar"].size(), 2u);
  const Json& first = list.body["bilgisayarlar"][0];
  EXPECT_EQ(first["cevrimici"], false);
  EXPECT_EQ(first["sahip"], true);
  EXPECT_FALSE(first.contains("sistem")) << "a computer that never polled has no inventory";
  EXPECT_GT(first["eklenme"].get<std::int64_t>(), 0);

  EXPECT_EQ(post("/bilgisayarlarim/bilgi",
                 {{"kimlik", muhasebe}, {"grup", "  Muhasebe "}, {"not", "Kat 2"}}, token)
                .status,
            200);
  EXPECT_EQ(post("/bilgisayarlarim/ad", {{"kimlik", ev}, {"ad", " Ana bilgisayar "}}, token).status,
            200);
  EXPECT_THAT(names(token), ::testing::ElementsAre("Ana bilgisayar", "Muhasebe-1"))
      << "grouped: the computers without a group before \"Muhasebe\"";
  const Json after = get("/bilgisayarlarim", token).body["bilgisayarlar"][1];
  EXPECT_EQ(after["grup"], "Muhasebe");
  EXPECT_EQ(after["not"], "Kat 2");

  struct Refusal {
    std::string path;
    Json body;
    int status;
  };
  const std::vector<Refusal> refusals = {
      {"/bilgisayarlarim/ad", {{"kimlik", ev}, {"ad", "   "}}, 400},
      {"/bilgisayarlarim/ad", {{"kimlik", ev}, {"ad", std::string(61, 'x')}}, 400},
      {"/bilgisayarlarim/bilgi", {{"kimlik", ev}, {"grup", std::string(41, 'g')}, {"not", ""}}, 400},
      {"/bilgisayarlarim/bilgi", {{"kimlik", ev}, {"grup", "A"}, {"not", std::string(201, 'n')}}, 400},
      {"/bilgisayarlarim/kaldir", {{"kimlik", "000000000"}}, 404},
  };
  for (const Refusal& r : refusals) {
    const SupportReply reply = post(r.path, r.body, token);
    EXPECT_EQ(reply.status, r.status) << r.path << " " << r.body;
    EXPECT_TRUE(reply.body["hata"].is_string()) << r.path;
  }
  EXPECT_EQ(get("/bilgisayarlarim", "").status, 401);

  EXPECT_EQ(post("/bilgisayarlarim/kaldir", {{"kimlik", ev}}, token).status, 200);
  EXPECT_THAT(names(token), ::testing::ElementsAre("Muhasebe-1"));
}

TEST_F(Team, MembersSeeOnlyTheirGroupsAndChangeNothing) {
  const std::string owner = make_account(OWNER, "Ekip Sahibi");
  const std::string member = make_account(MEMBER, "Üye");
  const std::string stranger = make_account("yabanci@ornek.test", "Yabancı");
  const std::string muhasebe = enrol(owner, "Muhasebe-1");
  enrol(owner, "Ev");
  ASSERT_EQ(post("/bilgisayarlarim/bilgi", {{"kimlik", muhasebe}, {"grup", "Muhasebe"}, {"not", ""}},
                 owner)
                .status,
            200);
  enrol(member, "Üyenin");

  ASSERT_EQ(post("/ekip/ekle", {{"eposta", " UYE@ornek.test "}, {"gruplar", {"Muhasebe"}}}, owner)
                .status,
            200);
  EXPECT_THAT(names(member), ::testing::ElementsAre("Üyenin", "Muhasebe-1*"));
  const Json shared = get("/bilgisayarlarim", member).body["bilgisayarlar"][1];
  EXPECT_EQ(shared["ekip"], "Ekip Sahibi");
  EXPECT_THAT(names(stranger), ::testing::IsEmpty());

  // A member may not change or remove the owner's computer; a stranger does not even see it.
  for (const std::string path : {"/bilgisayarlarim/ad", "/bilgisayarlarim/kaldir"}) {
    EXPECT_EQ(post(path, {{"kimlik", muhasebe}, {"ad", "X"}}, member).status, 404) << path;
  }
  EXPECT_EQ(post("/bilgisayarlarim/yardim-kapat", {{"kimlik", muhasebe}}, stranger).status, 404);

  const SupportReply team = get("/ekip", owner);
  ASSERT_EQ(team.status, 200);
  EXPECT_EQ(team.body["sinir"], 10);
  EXPECT_EQ(team.body["gruplar"], Json::array({"", "Muhasebe"}));
  ASSERT_EQ(team.body["uyeler"].size(), 1u);
  EXPECT_EQ(team.body["uyeler"][0]["eposta"], MEMBER);
  EXPECT_EQ(team.body["uyeler"][0]["ad"], "Üye");
  const Json mine = get("/ekip", member).body["ekiplerim"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["sahip_eposta"], OWNER);
  EXPECT_EQ(mine[0]["gruplar"], Json::array({"Muhasebe"}));

  ASSERT_EQ(post("/ekip/guncelle", {{"eposta", MEMBER}, {"gruplar", "*"}}, owner).status, 200);
  EXPECT_THAT(names(member), ::testing::ElementsAre("Üyenin", "Ev*", "Muhasebe-1*"));

  struct Refusal {
    std::string path;
    Json body;
    int status;
  };
  const std::vector<Refusal> refusals = {
      {"/ekip/ekle", {{"eposta", "yeni@ornek.test"}, {"gruplar", Json::array()}}, 400},
      {"/ekip/ekle", {{"eposta", "yeni@ornek.test"}, {"gruplar", "Muhasebe"}}, 400},
      {"/ekip/ekle", {{"eposta", "yeni@ornek.test"}}, 400},
      {"/ekip/ekle", {{"eposta", OWNER}, {"gruplar", "*"}}, 400},
      {"/ekip/ekle", {{"eposta", "bozuk"}, {"gruplar", "*"}}, 400},
      {"/ekip/ekle", {{"eposta", MEMBER}, {"gruplar", "*"}}, 409},
      {"/ekip/guncelle", {{"eposta", "yok@ornek.test"}, {"gruplar", "*"}}, 404},
      {"/ekip/cikar", {{"eposta", "yok@ornek.test"}}, 404},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(post(r.path, r.body, owner).status, r.status) << r.path << " " << r.body;
  }
  EXPECT_EQ(post("/ekip/ekle", {{"eposta", "yeni@ornek.test"}, {"gruplar", Json::array()}}, owner)
                .body["hata"],
            "En az bir grup seçin.");
  for (int i = 1; i < 10; ++i) {
    EXPECT_EQ(post("/ekip/ekle", {{"eposta", "kisi" + std::to_string(i) + "@ornek.test"}, {"gruplar", "*"}},
                   owner)
                  .status,
              200);
  }
  EXPECT_EQ(post("/ekip/ekle", {{"eposta", "fazla@ornek.test"}, {"gruplar", "*"}}, owner).status, 403);

  // Leaving a team, and being taken out of one, takes its computers off the list.
  EXPECT_EQ(post("/ekip/ayril", {{"sahip_eposta", OWNER}}, member).status, 200);
  EXPECT_THAT(names(member), ::testing::ElementsAre("Üyenin"));
  EXPECT_EQ(post("/ekip/ayril", {{"sahip_eposta", OWNER}}, member).status, 404);
  EXPECT_EQ(post("/ekip/cikar", {{"eposta", "kisi1@ornek.test"}}, owner).status, 200);
  EXPECT_EQ(get("/ekip", owner).body["uyeler"].size(), 8u);
  EXPECT_EQ(get("/ekip/gecmis", owner).body, Json({{"gecmis", Json::array()}}));
  EXPECT_EQ(get("/ekip", "").status, 401);
}

TEST_F(Team, AdministrationOpensWithAMailedCodeAndAShortLivedKey) {
  const std::string admin = make_account(ADMIN, "Yönetici");
  const std::string member = make_account(MEMBER, "Üye");
  enrol(member, "Üyenin");

  EXPECT_EQ(get("/yonetim/ben", member).body["yonetici"], false);
  EXPECT_EQ(get("/yonetim/ben", admin).body["yonetici"], true);
  EXPECT_EQ(post("/yonetim/kod", Json::object(), member).status, 403);
  EXPECT_EQ(post("/yonetim/ozet", Json::object(), "", "x").status, 401);

  ASSERT_EQ(post("/yonetim/kod", Json::object(), admin).status, 200);
  const std::string kod = last_code(ADMIN, "yonetim");
  ASSERT_THAT(kod, ::testing::MatchesRegex("[0-9]{6}"));
  EXPECT_EQ(post("/yonetim/giris", {{"kod", kod == "000000" ? "111111" : "000000"}}, admin).status, 403);
  const SupportReply opened = post("/yonetim/giris", {{"kod", kod}}, admin);
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.body["gecerlilik_sn"], 900);
  const std::string key = json_text(opened.body, "yonetim_anahtari");
  EXPECT_EQ(post("/yonetim/giris", {{"kod", kod}}, admin).status, 403) << "the code is used up";

  // No key, someone else's key, or a member's call with the key: refused with 403.
  EXPECT_EQ(post("/yonetim/ozet", Json::object(), admin).status, 403);
  EXPECT_EQ(post("/yonetim/ozet", Json::object(), admin, key + "x").status, 403);
  EXPECT_EQ(post("/yonetim/ozet", Json::object(), member, key).status, 403);

  const SupportReply summary = post("/yonetim/ozet", Json::object(), admin, key);
  ASSERT_EQ(summary.status, 200) << summary.body;
  EXPECT_EQ(summary.body["uye"], 2);
  EXPECT_EQ(summary.body["yeni_7_gun"], 2);
  EXPECT_EQ(summary.body["bilgisayar"], 1);
  EXPECT_EQ(summary.body["cevrimici_bilgisayar"], 0);
  EXPECT_EQ(summary.body["askida"], 0);

  const SupportReply found = post("/yonetim/uyeler", {{"ara", "UYE"}, {"sayfa", 0}}, admin, key);
  ASSERT_EQ(found.status, 200);
  EXPECT_EQ(found.body["toplam"], 1);
  EXPECT_EQ(found.body["sayfa_boyu"], 20);
  const Json uye = found.body["uyeler"][0];
  EXPECT_EQ(uye["eposta"], MEMBER);
  EXPECT_EQ(uye["durum"], "aktif");
  EXPECT_EQ(uye["bilgisayar"], 1);
  EXPECT_EQ(uye["yonetici"], false);
  EXPECT_EQ(post("/yonetim/uyeler", {{"ara", ""}, {"sayfa", 1}}, admin, key).body["uyeler"].size(), 0u);

  // Suspending signs the member out and keeps them out; an administrator cannot be suspended.
  const std::uint64_t id = uye["id"].get<std::uint64_t>();
  ASSERT_EQ(post("/yonetim/durum", {{"uye_id", id}, {"durum", "askida"}}, admin, key).status, 200);
  EXPECT_EQ(get("/ben", member).status, 401);
  EXPECT_EQ(post("/giris", {{"eposta", MEMBER}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}}).body["hata"],
            "Hesabınız askıya alındı.");
  const Json admin_row = post("/yonetim/uyeler", {{"ara", "yonetici"}}, admin, key).body["uyeler"][0];
  EXPECT_EQ(post("/yonetim/durum", {{"uye_id", admin_row["id"]}, {"durum", "askida"}}, admin, key).status,
            403);
  EXPECT_EQ(post("/yonetim/durum", {{"uye_id", id}, {"durum", "silindi"}}, admin, key).status, 400);
  EXPECT_EQ(post("/yonetim/durum", {{"uye_id", 999}, {"durum", "aktif"}}, admin, key).status, 404);
  ASSERT_EQ(post("/yonetim/durum", {{"uye_id", id}, {"durum", "aktif"}}, admin, key).status, 200);
  EXPECT_EQ(post("/giris", {{"eposta", MEMBER}, {"parola", PASSWORD}, {"cihaz", DEVICE_A}}).status, 200);

  const Json all = post("/yonetim/olaylar", Json::object(), admin, key).body["olaylar"];
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["tur"], "Etkinleştirildi");
  EXPECT_EQ(all[1]["tur"], "Askıya alındı");
  EXPECT_EQ(all[1]["eposta"], MEMBER);
  EXPECT_EQ(all[2]["tur"], "Panele giriş");
  EXPECT_EQ(post("/yonetim/olaylar", {{"uye_id", id}}, admin, key).body["olaylar"].size(), 2u);
}

class ExpiredPanel : public Team {
 protected:
  ExpiredPanel() : Team(0s) {}
};

TEST_F(ExpiredPanel, AnExpiredKeyIsRefusedWith419) {
  const std::string admin = make_account(ADMIN, "Yönetici");
  ASSERT_EQ(post("/yonetim/kod", Json::object(), admin).status, 200);
  const SupportReply opened = post("/yonetim/giris", {{"kod", last_code(ADMIN, "yonetim")}}, admin);
  ASSERT_EQ(opened.status, 200);
  const SupportReply late =
      post("/yonetim/ozet", Json::object(), admin, json_text(opened.body, "yonetim_anahtari"));
  EXPECT_EQ(late.status, 419);
  EXPECT_TRUE(late.body["hata"].is_string());
}

TEST_F(Team, HealthAnswersWithoutAnAccount) {
  EXPECT_EQ(get("/saglik", "").status, 200);
  EXPECT_EQ(post("/saglik", Json::object()).status, 405);
}

}  // namespace
}  // namespace bz::testing
