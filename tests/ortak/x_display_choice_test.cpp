// The console session's X display and cookie from its sources, in their order (logind's session
// file, the session scope's programs, the user's systemd manager, the user's XWayland,
// ~/.Xauthority), against scripted answers: which source wins, which are asked at all, which
// values are refused and what the log line says of them.

#include "ortak/x_display_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bz {
namespace {

using S = XDisplaySource;
constexpr uid_t USER = 1000;

std::string xauth_entry(std::uint16_t family, std::string_view address, std::string_view number,
                        std::string_view name, std::string_view data) {
  std::string out;
  const auto u16 = [&](std::size_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
  };
  u16(family);
  for (std::string_view field : {address, number, name, data}) {
    u16(field.size());
    out += field;
  }
  return out;
}

// A regular cookie file of `owner` with one local entry for display `number` ("" for any, as
// mutter writes them) holding `data`.
CookieFile cookie(std::string_view data, std::string_view number = "", uid_t owner = USER) {
  return CookieFile{CookieFile::State::REGULAR, owner,
                    xauth_entry(256, "makine", number, "MIT-MAGIC-COOKIE-1", data)};
}

XDisplayOffer offer(std::string display, std::string xauthority = {}, CookieFile file = {}) {
  return XDisplayOffer{{}, std::move(display), std::move(xauthority), std::move(file)};
}

XDisplayOffer unreachable(std::string why) { return XDisplayOffer{std::move(why), {}, {}, {}}; }

constexpr S AGENT_ORDER[] = {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND,
                             S::HOME_FILE};
constexpr S SERVICE_ORDER[] = {S::SESSION_FILE, S::SESSION_SCOPE, S::HOME_FILE};

struct SourceCase {
  const char* what;
  std::map<S, XDisplayOffer> answers;  // a source not listed answers nothing
  std::string display;
  std::string xauthority;
  std::optional<std::string> cookie;
  std::vector<S> asked;
  std::vector<std::string> in_trace;
  bool service_order = false;
};

TEST(XDisplayChoice, SourcesInTheirOrder) {
  const std::string mutter_cookie = "/run/user/1000/.mutter-Xwaylandauth.AB12CD";
  const std::vector<SourceCase> cases = {
      {"X11 through GDM: the session file names the display, the scope's programs the cookie",
       {{S::SESSION_FILE, offer(":1")},
        {S::SESSION_SCOPE, offer(":1", "/run/user/1000/gdm/Xauthority", cookie("gdm", "1"))}},
       ":1",
       "/run/user/1000/gdm/Xauthority",
       "gdm",
       {S::SESSION_FILE, S::SESSION_SCOPE},
       {"X ekranı :1 (logind oturum dosyası), çerez dosyası /run/user/1000/gdm/Xauthority"}},
      {"GNOME on Wayland as installed: only the user manager names them; XWayland is not asked",
       {{S::USER_MANAGER, offer(":0", mutter_cookie, cookie("mutter"))}},
       ":0",
       mutter_cookie,
       "mutter",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER},
       {"X ekranı :0 (kullanıcının systemd yöneticisi), çerez dosyası " + mutter_cookie,
        "logind oturum dosyası: değer yok; oturum kapsamındaki programlar: değer yok; "
        "kullanıcının systemd yöneticisi: ekran :0, çerez dosyası " +
            mutter_cookie}},
      {"the user manager's cookie is not the user's file: XWayland's -auth file opens the display",
       {{S::USER_MANAGER, offer(":0", "/tmp/kok", cookie("kok", "", 0))},
        {S::XWAYLAND, offer(":0", mutter_cookie, cookie("mutter"))}},
       ":0",
       mutter_cookie,
       "mutter",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND},
       {"(kullanıcının systemd yöneticisi), çerez dosyası " + mutter_cookie,
        "çerez dosyası /tmp/kok reddedildi (dosya kullanıcının değil, sahibi uid 0)"}},
      {"no user manager on the bus (a missing source): the user's XWayland",
       {{S::USER_MANAGER, unreachable("Kullanıcının oturum veri yolu bulunamadı.")},
        {S::XWAYLAND, offer(":2", mutter_cookie, cookie("x2"))}},
       ":2",
       mutter_cookie,
       "x2",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND},
       {"X ekranı :2 (kullanıcının XWayland süreci)",
        "kullanıcının systemd yöneticisi: sorulamadı (Kullanıcının oturum veri yolu "
        "bulunamadı.)"}},
      {"another host's display is refused; the next source's local one is taken",
       {{S::SESSION_FILE, offer("uzak:0")},
        {S::SESSION_SCOPE, offer("10.0.0.5:0.0", "/home/u/.Xauthority", cookie("u"))},
        {S::USER_MANAGER, offer(":3", mutter_cookie, cookie("m", "3"))}},
       ":3",
       mutter_cookie,
       "m",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER},
       {"logind oturum dosyası: ekran uzak:0 reddedildi (bu bilgisayarın ekranı değil)",
        "ekran 10.0.0.5:0.0 reddedildi (bu bilgisayarın ekranı değil), çerez dosyası "
        "/home/u/.Xauthority kullanılmadı (10.0.0.5:0.0 ekranının)"}},
      {"nothing anywhere: no display, every source asked and named",
       {},
       "",
       "",
       std::nullopt,
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND, S::HOME_FILE},
       {"X ekranı bulunamadı — logind oturum dosyası: değer yok; oturum kapsamındaki "
        "programlar: değer yok; kullanıcının systemd yöneticisi: değer yok; kullanıcının "
        "XWayland süreci: değer yok; ~/.Xauthority: değer yok"}},
      {"a display whose every cookie is refused is taken without one",
       {{S::USER_MANAGER,
         offer(":0", "/run/user/1000/fifo", CookieFile{CookieFile::State::NOT_REGULAR, USER, {}})},
        {S::XWAYLAND, offer(":0", "goreli/yol", cookie("g"))},
        {S::HOME_FILE, offer("", "/home/u/.Xauthority", CookieFile{})}},
       ":0",
       "",
       std::nullopt,
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND, S::HOME_FILE},
       {"X ekranı :0 (kullanıcının systemd yöneticisi), çerezsiz",
        "/run/user/1000/fifo reddedildi (düzenli bir dosya değil)",
        "çerez dosyası goreli/yol reddedildi (mutlak bir yol değil)",
        "/home/u/.Xauthority reddedildi (dosya yok ya da açılamadı)"}},
      {"a cookie file without an entry for the display is passed over",
       {{S::USER_MANAGER, offer(":0", "/run/user/1000/eski", cookie("eski", "5"))},
        {S::XWAYLAND, offer(":0", mutter_cookie, cookie("yeni"))}},
       ":0",
       mutter_cookie,
       "yeni",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND},
       {"/run/user/1000/eski reddedildi (dosyada :0 ekranının çerezi yok)"}},
      {"a cookie of the scope without a display serves the session file's display, :N.S as :N",
       {{S::SESSION_FILE, offer(":0.0")},
        {S::SESSION_SCOPE, offer("", "/run/user/1000/gdm/Xauthority", cookie("c", "0"))}},
       ":0.0",
       "/run/user/1000/gdm/Xauthority",
       "c",
       {S::SESSION_FILE, S::SESSION_SCOPE},
       {}},
      {"the scope's XAUTHORITY is another user's: ~/.Xauthority opens the display",
       {{S::SESSION_FILE, offer(":0")},
        {S::SESSION_SCOPE, offer("", "/tmp/baska", cookie("b", "", 1001))},
        {S::HOME_FILE, offer("", "/home/u/.Xauthority", cookie("ev", "0"))}},
       ":0",
       "/home/u/.Xauthority",
       "ev",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::HOME_FILE},
       {"/tmp/baska reddedildi (dosya kullanıcının değil, sahibi uid 1001)"},
       true},
  };

  for (const SourceCase& c : cases) {
    std::vector<S> asked;
    const auto ask = [&](S source) {
      asked.push_back(source);
      const auto it = c.answers.find(source);
      return it == c.answers.end() ? XDisplayOffer{} : it->second;
    };
    const XDisplayChoice choice = c.service_order ? find_x_display(USER, SERVICE_ORDER, ask)
                                                  : find_x_display(USER, AGENT_ORDER, ask);
    EXPECT_EQ(choice.display, c.display) << c.what;
    EXPECT_EQ(choice.xauthority, c.xauthority) << c.what;
    EXPECT_EQ(choice.cookie, c.cookie) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    for (const std::string& part : c.in_trace) {
      EXPECT_NE(choice.trace.find(part), std::string::npos)
          << c.what << "\n  looked for: " << part << "\n  trace: " << choice.trace;
    }
    // The log names files, never their cookies.
    for (const auto& [source, answer] : c.answers) {
      if (answer.cookie.state != CookieFile::State::REGULAR) continue;
      EXPECT_EQ(choice.trace.find(answer.cookie.contents), std::string::npos) << c.what;
    }
  }
}

// Which display a probe that opens an X connection passes: a source may name a display whose
// server has gone while the user's XWayland runs elsewhere, or a stale cookie for the right one.
struct ProbeCase {
  const char* what;
  std::map<S, XDisplayOffer> answers;  // a source not listed answers nothing
  // The displays with the cookie their server takes (nullopt: none needed); the rest do not answer.
  std::vector<std::pair<std::string, std::optional<std::string>>> serving;
  std::string display;
  S display_from;
  std::string xauthority;
  std::optional<std::string> cookie;
  std::vector<S> asked;
  std::vector<std::pair<std::string, std::optional<std::string>>> probed;
  std::vector<std::string> in_trace;
};

TEST(XDisplayChoice, ADisplayThatDoesNotAnswerIsPassedOver) {
  const std::string mutter_cookie = "/run/user/1000/.mutter-Xwaylandauth.AB12CD";
  const std::string stale = "/run/user/1000/.mutter-Xwaylandauth.ESKI00";
  const std::string nobody = "bu ekranda bağlantı bekleyen bir X sunucusu yok";
  const std::vector<ProbeCase> cases = {
      {"the user manager names :9 where nobody serves; the user's XWayland on :2 is taken",
       {{S::USER_MANAGER, offer(":9", stale, cookie("eski", "9"))},
        {S::XWAYLAND, offer(":2", mutter_cookie, cookie("x2"))}},
       {{":2", "x2"}},
       ":2",
       S::XWAYLAND,
       mutter_cookie,
       "x2",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND},
       {{":9", "eski"}, {":2", "x2"}},
       {"X ekranı :2 (kullanıcının XWayland süreci), çerez dosyası " + mutter_cookie,
        "kullanıcının systemd yöneticisi: ekran :9, çerez dosyası " + stale +
            ", ekran :9 yanıt vermiyor (" + nobody + "; çerez dosyası " + stale +
            "); kullanıcının XWayland süreci: ekran :2, çerez dosyası " + mutter_cookie}},
      {"nothing answers: no display, every source asked, each refusal named",
       {{S::USER_MANAGER, offer(":9", stale, cookie("eski", "9"))},
        {S::XWAYLAND, offer(":2", mutter_cookie, cookie("x2"))}},
       {},
       "",
       S::SESSION_FILE,
       "",
       std::nullopt,
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND, S::HOME_FILE},
       {{":9", "eski"}, {":2", "x2"}},
       {"X ekranı bulunamadı —", "ekran :9 yanıt vermiyor (" + nobody,
        "ekran :2 yanıt vermiyor (" + nobody + "; çerez dosyası " + mutter_cookie + ")"}},
      {"the first display named answers: taken, probed once, asked no further",
       {{S::USER_MANAGER, offer(":0", mutter_cookie, cookie("m"))},
        {S::XWAYLAND, offer(":2", "/run/user/1000/x", cookie("x2"))}},
       {{":0", "m"}, {":2", "x2"}},
       ":0",
       S::USER_MANAGER,
       mutter_cookie,
       "m",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER},
       {{":0", "m"}},
       {"X ekranı :0 (kullanıcının systemd yöneticisi), çerez dosyası " + mutter_cookie +
        " — logind oturum dosyası: değer yok; oturum kapsamındaki programlar: değer yok; "
        "kullanıcının systemd yöneticisi: ekran :0, çerez dosyası " +
        mutter_cookie}},
      {"one display named by two sources: the first's stale cookie is refused, the second's opens",
       {{S::USER_MANAGER, offer(":0", stale, cookie("eski"))},
        {S::XWAYLAND, offer(":0", mutter_cookie, cookie("yeni"))}},
       {{":0", "yeni"}},
       ":0",
       S::USER_MANAGER,
       mutter_cookie,
       "yeni",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND},
       {{":0", "eski"}, {":0", "yeni"}},
       {"X ekranı :0 (kullanıcının systemd yöneticisi), çerez dosyası " + mutter_cookie,
        "ekran :0 yanıt vermiyor (" + nobody + "; çerez dosyası " + stale + ")"}},
      {"one display and cookie named by two sources is probed once; another cookie for it still is",
       {{S::USER_MANAGER, offer(":0", mutter_cookie, cookie("m"))},
        {S::XWAYLAND, offer(":0", mutter_cookie, cookie("m"))},
        {S::HOME_FILE, offer("", "/home/u/.Xauthority", cookie("ev", "0"))}},
       {},
       "",
       S::SESSION_FILE,
       "",
       std::nullopt,
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND, S::HOME_FILE},
       {{":0", "m"}, {":0", "ev"}},
       {"X ekranı bulunamadı"}},
      {"a display without any cookie is probed without one once every source is asked; when it "
       "does not answer the next display named is taken",
       {{S::SESSION_FILE, offer(":1")}, {S::XWAYLAND, offer(":2", mutter_cookie, cookie("x2"))}},
       {{":2", "x2"}},
       ":2",
       S::XWAYLAND,
       mutter_cookie,
       "x2",
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND, S::HOME_FILE},
       {{":1", std::nullopt}, {":2", "x2"}},
       {"logind oturum dosyası: ekran :1, ekran :1 yanıt vermiyor (" + nobody + ")"}},
      {"a display served without a cookie is taken without one",
       {{S::SESSION_FILE, offer(":1")}},
       {{":1", std::nullopt}},
       ":1",
       S::SESSION_FILE,
       "",
       std::nullopt,
       {S::SESSION_FILE, S::SESSION_SCOPE, S::USER_MANAGER, S::XWAYLAND, S::HOME_FILE},
       {{":1", std::nullopt}},
       {"X ekranı :1 (logind oturum dosyası), çerezsiz"}},
  };

  for (const ProbeCase& c : cases) {
    std::vector<S> asked;
    std::vector<std::pair<std::string, std::optional<std::string>>> probed;
    const auto ask = [&](S source) {
      asked.push_back(source);
      const auto it = c.answers.find(source);
      return it == c.answers.end() ? XDisplayOffer{} : it->second;
    };
    const auto probe = [&](const std::string& display,
                           const std::optional<std::string>& data) -> std::optional<std::string> {
      probed.emplace_back(display, data);
      for (const auto& [served, taken] : c.serving) {
        if (served == display && taken == data) return std::nullopt;
      }
      return nobody;
    };
    const XDisplayChoice choice = find_x_display(USER, AGENT_ORDER, ask, probe);
    EXPECT_EQ(choice.display, c.display) << c.what;
    if (!c.display.empty()) {
      EXPECT_EQ(choice.display_from, c.display_from) << c.what;
    }
    EXPECT_EQ(choice.xauthority, c.xauthority) << c.what;
    EXPECT_EQ(choice.cookie, c.cookie) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(probed, c.probed) << c.what;
    for (const std::string& part : c.in_trace) {
      EXPECT_NE(choice.trace.find(part), std::string::npos)
          << c.what << "\n  looked for: " << part << "\n  trace: " << choice.trace;
    }
    // The log names files, never their cookies.
    for (const auto& [source, answer] : c.answers) {
      if (answer.cookie.state != CookieFile::State::REGULAR) continue;
      EXPECT_EQ(choice.trace.find(answer.cookie.contents), std::string::npos) << c.what;
    }
  }
}

TEST(XDisplayChoice, LocalDisplayNames) {
  for (const std::string_view good : {":0", ":1", ":12.0", ":0.3"}) {
    EXPECT_TRUE(local_display_name(good)) << good;
  }
  for (const std::string_view bad : {"", ":", ":.", ":0.", ":.0", ":0.0.0", ":a", "host:0",
                                     "unix:0", "/tmp/.X11-unix/X0", " :0", ":0 "}) {
    EXPECT_FALSE(local_display_name(bad)) << bad;
  }
}

TEST(XDisplayChoice, WhatTheUserManagerAndXWaylandName) {
  XDisplayOffer manager;
  for (const std::string_view item :
       {"HOME=/home/u", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/1000/a",
        "DISPLAY=:9", "XAUTHORITY=/x"}) {
    take_x_variable(item, manager);
  }
  EXPECT_EQ(manager.display, ":0");
  EXPECT_EQ(manager.xauthority, "/run/user/1000/a");

  using namespace std::string_literals;
  const XDisplayOffer xwayland = x_server_command_line_offer(
      "/usr/bin/Xwayland\0:0\0-rootless\0-noreset\0-accessx\0-core\0-auth\0/run/user/1000/"
      ".mutter-Xwaylandauth.QW12ER\0-listenfd\0004\0-listenfd\0005\0-displayfd\0006\0"s);
  EXPECT_EQ(xwayland.display, ":0");
  EXPECT_EQ(xwayland.xauthority, "/run/user/1000/.mutter-Xwaylandauth.QW12ER");
  const XDisplayOffer bare = x_server_command_line_offer("Xwayland\0-rootless\0-auth"s);
  EXPECT_EQ(bare.display, "");
  EXPECT_EQ(bare.xauthority, "");
  EXPECT_EQ(x_server_command_line_offer("").display, "");
}

TEST(XDisplayChoice, CookieForTheDisplay) {
  const std::string file = xauth_entry(0, "\x7f\0\0\x01", "5", "MIT-MAGIC-COOKIE-1", "inet") +
                           xauth_entry(256, "vm", "5", "XDM-AUTHORIZATION-1", "xdm") +
                           xauth_entry(256, "vm", "5", "MIT-MAGIC-COOKIE-1", "yerel-5") +
                           xauth_entry(65535, "", "", "MIT-MAGIC-COOKIE-1", "joker");
  EXPECT_EQ(xauthority_cookie(file, ":5"), "yerel-5");
  EXPECT_EQ(xauthority_cookie(file, ":5.0"), "yerel-5");
  EXPECT_EQ(xauthority_cookie(file, "vm:5"), "yerel-5");
  EXPECT_EQ(xauthority_cookie(file, ":7"), "joker");
  EXPECT_EQ(xauthority_cookie(file.substr(0, file.size() - 3), ":7"), std::nullopt);  // cut short
  EXPECT_EQ(xauthority_cookie("", ":0"), std::nullopt);
}

}  // namespace
}  // namespace bz
