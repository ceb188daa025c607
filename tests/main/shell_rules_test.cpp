// Table tests of the shell's rules: grants, window-label patterns, window and navigation rules,
// titles, and the small text rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/shell_core/komutlar/command_access.h"
#include "main/shell_core/komutlar/command_dispatcher.h"
#include "main/shell_core/text_rules.h"
#include "main/shell_core/url_policy.h"
#include "main/shell_core/window_title.h"

namespace bz::app {
namespace {

TEST(LabelPattern, MatchesWholeLabelCaseSensitively) {
  struct Case {
    std::string pattern, label;
    bool match;
  };
  const std::vector<Case> cases = {
      {"uzak-*", "uzak-", true},
      {"uzak-*", "uzak-3", true},
      {"uzak-*", "uzak-20#x", true},
      {"uzak-*", "uzak", false},
      {"uzak-*", "Uzak-1", false},
      {"uzak-*", "xuzak-1", false},
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"*", "", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "a-b-b-", false},
      {"*-0", "uzak-0", true},
      {"**", "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
}

TEST(CommandAccessTable, HoldsTheGrantsOfEveryCommandAndShellCall) {
  const auto& table = command_access_table();
  ASSERT_EQ(table.size(), 43u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  int main_only = 0, remote_only = 0, both = 0;
  for (const auto& grant : table) {
    if (grant.name.starts_with("plugin:")) {
      EXPECT_EQ(grant.windows, std::vector<std::string_view>{"main"}) << grant.name;
      continue;
    }
    EXPECT_TRUE(is_command(grant.name)) << grant.name;
    if (grant.windows == std::vector<std::string_view>{"main"}) ++main_only;
    if (grant.windows == std::vector<std::string_view>{"uzak-*"}) ++remote_only;
    if (grant.windows == std::vector<std::string_view>{"uzak-*", "main"}) ++both;
  }
  EXPECT_EQ(main_only, 24);
  EXPECT_EQ(remote_only, 14);
  EXPECT_EQ(both, 1);
  EXPECT_EQ(command_count(), 39u);
}

TEST(GrantCheck, RefusesWithTheBridgeText) {
  const auto& table = command_access_table();
  struct Case {
    std::string name, label;
    bool own_origin, allowed;
  };
  const std::vector<Case> cases = {
      {"bildir", "main", true, true},
      {"bildir", "uzak-4", true, false},
      {"pano_oku", "main", true, false},
      {"pano_oku", "uzak-4", true, true},
      {"dosya_klasoru_ac", "main", true, true},
      {"dosya_klasoru_ac", "uzak-9", true, true},
      {"dosya_klasoru_ac", "pencere-1", true, false},
      {"plugin:app|version", "main", true, true},
      {"plugin:app|version", "pencere-1", true, false},
      {"plugin:window|show", "uzak-1", true, false},
      {"plugin:window|show", "main", true, true},
      {"plugin:event|listen", "main", true, false},
      {"bildir", "main", false, false},  // a page of another origin in the main window
      {"Bildir", "main", true, false},
      {"yok_boyle", "main", true, false},
      {"vurire_kur", "uzak-0", true, false},
      {"kayit_bas", "main", true, false},
  };
  for (const auto& c : cases) {
    const auto refusal = check_grant(table, c.name, c.label, c.own_origin);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.name << " from " << c.label;
    if (refusal) {
      EXPECT_EQ(*refusal, "Command " + c.name + " not allowed by ACL");
    }
  }
}

TEST(TextRules, StripControlCharsKeepsOtherCharactersAndCountsScalars) {
  EXPECT_EQ(strip_control_chars("PC\x07-1", 60), "PC-1");
  EXPECT_EQ(strip_control_chars("a\tb\nc\r", 10), "abc");
  EXPECT_EQ(strip_control_chars("\x01\x02\x1f", 5), "");
  EXPECT_EQ(strip_control_chars("x\u00a0y", 10), "x\u00a0y");  // U+00A0 stays
  EXPECT_EQ(strip_control_chars("x\x7f\u0085y", 10), "xy");    // U+007F, U+0085 go
  EXPECT_EQ(strip_control_chars("\U0001F600\U0001F600a", 2), "\U0001F600\U0001F600");
  EXPECT_EQ(strip_control_chars(std::string(70, 'x'), 60), std::string(60, 'x'));
  EXPECT_EQ(strip_control_chars("\x01\x01\x01"
                                "abc",
                                2),
            "ab");  // skipped ones use no budget
  EXPECT_EQ(strip_control_chars("a\xff"
                                "b",
                                10),
            "a\ufffd"
            "b");  // invalid UTF-8 replaced
}

TEST(TextRules, SessionLabelTakesOnlyValidTabNumbers) {
  using O = std::optional<std::string>;
  EXPECT_EQ(session_label("uzak-2", O("s1234567")), "uzak-2#s1234567");
  EXPECT_EQ(session_label("uzak-2", O("s3")), "uzak-2#s3");
  for (const O& bad : {O("s12345678"), O("s"), O("s1a"), O("x3"), O(""), O("S3"), O()})
    EXPECT_EQ(session_label("uzak-2", bad), "uzak-2");
}

TEST(TextRules, TabLabelMatchSeparatesWindowsAndTabs) {
  struct Case {
    std::string closing, label, entry;
    bool match;
  };
  const std::vector<Case> cases = {
      {"uzak-2", "uzak-2", "uzak-2", true},       {"uzak-2", "uzak-2", "uzak-2#s1", true},
      {"uzak-2", "uzak-2", "uzak-2#s3", true},    {"uzak-2", "uzak-2", "uzak-20#s1", false},
      {"uzak-2", "uzak-2", "uzak-20", false},     {"uzak-2", "uzak-2", "uzak-3#s1", false},
      {"uzak-2#s3", "uzak-2", "uzak-2#s3", true}, {"uzak-2#s3", "uzak-2", "uzak-2#s1", false},
      {"uzak-2#s3", "uzak-2", "uzak-2", false},   {"uzak-2#s3", "uzak-2", "uzak-2#s33", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tab_label_match(c.closing, c.label, c.entry), c.match)
        << c.closing << " " << c.label << " " << c.entry;
  EXPECT_TRUE(is_remote_view_label("uzak-"));
  EXPECT_FALSE(is_remote_view_label("uzak"));
  EXPECT_FALSE(is_remote_view_label("pencere-1"));
}

TEST(TextRules, SwitchesMatchWholeArguments) {
  const std::vector<std::string> args = {"/x/BrisundalZuza", "--bildirim-dene", "--ARKA-PLAN",
                                         "--arka-plan=1"};
  EXPECT_TRUE(has_switch(args, "--bildirim-dene"));
  EXPECT_FALSE(has_switch(args, "--arka-plan"));
}

const OriginRules RULES{"bzapp", "localhost", "destek.example.com"};

WebAddress address(std::string scheme, std::optional<std::string> host, std::optional<int> port,
                   std::string text = "x") {
  return WebAddress::from_parts(
      scheme, host ? std::optional<std::string_view>(*host) : std::nullopt, port, std::move(text));
}

TEST(UrlPolicy, SupportServerIsHttpsOnItsHostWithoutExplicitPort) {
  EXPECT_TRUE(is_support_server_url(address("https", "destek.example.com", std::nullopt), RULES));
  EXPECT_TRUE(is_support_server_url(address("https", "destek.example.com", 443), RULES));
  EXPECT_TRUE(is_support_server_url(address("HTTPS", "DESTEK.Example.com", std::nullopt), RULES));
  EXPECT_FALSE(is_support_server_url(address("https", "destek.example.com", 8443), RULES));
  EXPECT_FALSE(is_support_server_url(address("http", "destek.example.com", std::nullopt), RULES));
  EXPECT_FALSE(is_support_server_url(address("https", "example.com", std::nullopt), RULES));
  EXPECT_FALSE(is_support_server_url(address("https", std::nullopt, std::nullopt), RULES));
}

TEST(UrlPolicy, NavigationDecisions) {
  using D = NavigationDecision;
  struct Case {
    WebAddress addr;
    D decision;
  };
  const std::vector<Case> cases = {
      {address("https", "destek.example.com", 443), D::ALLOW},
      {address("https", "destek.example.com", 8443), D::DENY_AND_OPEN_EXTERNALLY},
      {address("http", "destek.example.com", std::nullopt), D::DENY_AND_OPEN_EXTERNALLY},
      {address("bzapp", "localhost", std::nullopt), D::ALLOW},
      {address("bzapp", "other", std::nullopt), D::DENY},
      {address("http", "localhost", 8080), D::DENY_AND_OPEN_EXTERNALLY},
      {address("about", std::nullopt, std::nullopt), D::ALLOW},
      {address("blob", std::nullopt, std::nullopt), D::ALLOW},
      {address("data", std::nullopt, std::nullopt), D::ALLOW},
      {address("mailto", std::nullopt, std::nullopt), D::DENY_AND_OPEN_EXTERNALLY},
      {address("file", std::nullopt, std::nullopt), D::DENY},
      {address("javascript", std::nullopt, std::nullopt), D::DENY},
      {address("https", "outside.example", std::nullopt), D::DENY_AND_OPEN_EXTERNALLY},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navigation_policy(c.addr, RULES), c.decision)
        << c.addr.scheme << "://" << c.addr.host.value_or("");
}

TEST(UrlPolicy, NewWindowDecisions) {
  using D = NewWindowDecision;
  EXPECT_EQ(new_window_policy(address("https", "Destek.Example.COM", std::nullopt), RULES),
            D::CREATE_APP_WINDOW);
  EXPECT_EQ(new_window_policy(address("https", "outside.example", std::nullopt), RULES),
            D::DENY_AND_OPEN_EXTERNALLY);
  EXPECT_EQ(new_window_policy(address("http", "destek.example.com", std::nullopt), RULES),
            D::DENY_AND_OPEN_EXTERNALLY);
  // The own pages in a new window go to the browser like any other web address would; here
  // they are not web addresses at all, so nothing opens.
  EXPECT_EQ(new_window_policy(address("bzapp", "localhost", std::nullopt), RULES), D::DENY);
  for (const char* scheme : {"mailto", "blob", "data", "about", "file"})
    EXPECT_EQ(new_window_policy(address(scheme, std::nullopt, std::nullopt), RULES), D::DENY)
        << scheme;
}

TEST(UrlPolicy, PageFeaturesGoOnlyToOwnPagesTheMicrophoneOnlyInRemoteViews) {
  using F = PageFeature;
  const WebAddress own = address("bzapp", "localhost", std::nullopt);
  const WebAddress server = address("https", "destek.example.com", std::nullopt);
  const WebAddress outside = address("https", "outside.example", std::nullopt);
  struct Case {
    WebAddress origin;
    const char* label;
    F feature;
    bool granted;
  };
  const std::vector<Case> cases = {
      {own, "uzak-0", F::MICROPHONE, true},
      {own, "uzak-12", F::FULL_SCREEN, true},
      {own, "main", F::FULL_SCREEN, true},
      {own, "main", F::MICROPHONE, false},
      {own, "uzak-", F::MICROPHONE, true},
      {own, "uzak", F::MICROPHONE, false},
      {own, "pencere-3", F::MICROPHONE, false},
      {own, "uzak-0", F::OTHER, false},
      {server, "pencere-1", F::FULL_SCREEN, false},
      {server, "uzak-0", F::MICROPHONE, false},
      {outside, "uzak-0", F::MICROPHONE, false},
      {address("bzapp", "other", std::nullopt), "uzak-0", F::MICROPHONE, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_feature_granted(c.origin, c.label, c.feature, RULES), c.granted)
        << c.origin.scheme << "://" << c.origin.host.value_or("") << " " << c.label << " "
        << static_cast<int>(c.feature);
}

TEST(UrlPolicy, SupportHostComesFromTheApiBase) {
  EXPECT_EQ(https_host_of("https://127.0.0.1/api"), "127.0.0.1");
  EXPECT_EQ(https_host_of("https://Destek.Example.com/api"), "destek.example.com");
  EXPECT_EQ(https_host_of("http://x/api"), std::nullopt);
  EXPECT_EQ(https_host_of("https://x:8443/api"), std::nullopt);
  EXPECT_EQ(build_origin_rules().support_server_host, "127.0.0.1");
}

TEST(WindowTitle, LocalisesAndAppendsTheProductName) {
  const std::string sep = " \u2014 Brisundal Duzu";
  struct Case {
    std::string page, window;
  };
  const std::vector<Case> cases = {
      {"  Brisundal - Login  ", "Giri\u015f" + sep},
      {"login", "login" + sep},
      {"   ", "Brisundal Duzu"},
      {"", "Brisundal Duzu"},
      {"Brisundal", "Brisundal Duzu"},
      {"Brisundal - Brisundal Duzu", "Brisundal Duzu"},
      {"Brisundal - My Devices", "Bilgisayarlar" + sep},
      {"Messenger", "Sohbet" + sep},
      {"Uzak ekran", "Uzak ekran" + sep},
      {"Brisundal - ", "Brisundal -" + sep},   // trimmed first: the prefix is gone
      {"Brisundal -  Login", " Login" + sep},  // the rest is not trimmed again
      {"\u00a0Login\u2003", "Giri\u015f" + sep},
  };
  for (const auto& c : cases) EXPECT_EQ(localize_window_title(c.page), c.window) << c.page;
}

TEST(WindowTitle, AddressAsTitleCountsAsEmpty) {
  EXPECT_EQ(page_title_or_empty("bzapp://localhost/index.html", "bzapp://localhost/index.html"),
            "");
  EXPECT_EQ(page_title_or_empty("localhost/index.html", "bzapp://localhost/index.html"), "");
  EXPECT_EQ(page_title_or_empty("Uzak ekran", "bzapp://localhost/sekmeler.html"), "Uzak ekran");
}

}  // namespace
}  // namespace bz::app
