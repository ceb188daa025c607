// Reading the request, the scripts, and the reply built from what a run gave.

#include <gtest/gtest.h>

#include <string>

#include "ev/komut/remote_command.h"

namespace bz::komut {
namespace {

using namespace std::chrono_literals;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(CommandRequest, Checks) {
  struct Case {
    const char* what;
    Json request;
    std::string failure;  // "" = accepted
  };
  const Case cases[] = {
      {"only blanks", {{"komut", " \t\n "}}, "Komut boş ya da çok uzun."},
      {"missing", Json::object(), "Komut boş ya da çok uzun."},
      {"not a text", {{"komut", 5}}, "Komut boş ya da çok uzun."},
      {"4000 characters after trimming", {{"komut", "  " + repeat("ç", 4000) + "\n"}}, ""},
      {"4001 characters", {{"komut", repeat("ç", 4001)}}, "Komut boş ya da çok uzun."},
      {"NUL in the command", {{"komut", std::string("ls\0 -la", 7)}}, "Geçersiz komut."},
      {"line feed in the folder", {{"komut", "ls"}, {"klasor", "/tmp\n/etc"}}, "Geçersiz klasör."},
      {"carriage return", {{"komut", "ls"}, {"klasor", "/tmp\r"}}, ""},  // trimmed away
      {"carriage return inside", {{"komut", "ls"}, {"klasor", "/a\rb"}}, "Geçersiz klasör."},
      {"NUL in the folder", {{"komut", "ls"}, {"klasor", std::string("/tmp\0x", 6)}},
       "Geçersiz klasör."},
      {"line feed only after 400 characters",
       {{"komut", "ls"}, {"klasor", repeat("a", 400) + "\nb"}}, ""},
  };
  for (const Case& c : cases) {
    const auto r = read_command_request(c.request);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.failure) << c.what;
  }
}

TEST(CommandRequest, TrimsAndCutsAndReadsElevation) {
  auto r = read_command_request(
      {{"komut", "  Get-Date  "}, {"klasor", "  " + repeat("k", 500)}, {"yonetici", true}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, "Get-Date");
  EXPECT_EQ(r->folder, repeat("k", 400));
  EXPECT_TRUE(r->elevation_requested);
  for (const Json& v : {Json("true"), Json(1), Json(nullptr)}) {
    auto other = read_command_request({{"komut", "x"}, {"yonetici", v}});
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->elevation_requested) << v.dump();
  }
  auto no_folder = read_command_request({{"komut", "x"}, {"klasor", 7}});
  ASSERT_TRUE(no_folder);
  EXPECT_EQ(no_folder->folder, "");
}

TEST(Scripts, ShellScriptPrintsTheMarkerAfterTheCommand) {
  EXPECT_EQ(shell_script("cd /tmp\nls"),
            "cd /tmp\nls\n__bz_kod=$?\nprintf '%s%s\\n' '__BZ_KLASOR__=' \"$(pwd)\"\nexit \"$__bz_kod\"\n");
}

TEST(Scripts, PowerShellScriptQuotesTheFolder) {
  EXPECT_EQ(powershell_script({"Get-ChildItem", "C:\\Users\\O'Brien", false}),
            "$ProgressPreference = 'SilentlyContinue'; [Console]::OutputEncoding = "
            "[Text.Encoding]::UTF8\n"
            "try { Set-Location -LiteralPath 'C:\\Users\\O''Brien' -ErrorAction Stop } catch { "
            "Set-Location -LiteralPath $HOME }\n"
            "& {\nGet-ChildItem\n} 2>&1 | Out-String -Width 160 -Stream\n"
            "\"__BZ_KLASOR__=$((Get-Location).ProviderPath)\"\n");
  EXPECT_NE(powershell_script({"x", "", false}).find("\nSet-Location -LiteralPath $HOME\n& {\n"),
            std::string::npos);
}

TEST(CommandReply, MarkerFolderAndOutput) {
  const CommandRequest request{"x", "/istek", false};
  struct Case {
    const char* what;
    std::string output;
    std::string cikti, klasor;
  };
  const Case cases[] = {
      {"plain", "a\nb\n__BZ_KLASOR__=/tmp\n", "a\nb", "/tmp"},
      {"only the last marker counts", "__BZ_KLASOR__=/sahte\nx\n__BZ_KLASOR__=/gercek\n",
       "__BZ_KLASOR__=/sahte\nx", "/gercek"},
      {"CR LF become LF", "a\r\nb\r\n\r\n__BZ_KLASOR__=C:\\Users\r\n", "a\nb", "C:\\Users"},
      {"empty folder after the marker", "out\n__BZ_KLASOR__=  \n", "out", "/istek"},
      {"no marker (exit before it)", "out\n\n\n", "out", "/istek"},
      {"marker on the output's last line", "no newline__BZ_KLASOR__=/var\n", "no newline", "/var"},
      {"invalid UTF-8", "a\xff" "b\n__BZ_KLASOR__=/\n", "a\xEF\xBF\xBD" "b", "/"},
  };
  for (const Case& c : cases) {
    const Json reply = command_reply(request, {c.output, 0, false}, false, 1500ms);
    EXPECT_EQ(reply["cikti"], c.cikti) << c.what;
    EXPECT_EQ(reply["klasor"], c.klasor) << c.what;
    EXPECT_EQ(reply["kesildi"], false) << c.what;
  }
}

TEST(CommandReply, FlagsCodeAndDuration) {
  const CommandRequest request{"x", "", true};
  const Json timed_out =
      command_reply(request, {"partial\n", std::nullopt, true}, false, 60'123'999'999ns);
  EXPECT_EQ(dump_json(timed_out),
            R"({"cikti":"partial","kesildi":false,"klasor":"","kod":null,"sure_ms":60123,)"
            R"("yonetici":false,"zaman_asimi":true})");
  const Json exit3 = command_reply(request, {"", 3, false}, true, 5ms);
  EXPECT_EQ(exit3["kod"], 3);
  EXPECT_EQ(exit3["yonetici"], true);
  // Exactly the limit counts as cut although nothing was lost.
  EXPECT_EQ(command_reply(request, {std::string(MAX_OUTPUT_BYTES, 'a'), 0, false}, false, 0ns)
                ["kesildi"],
            true);
  EXPECT_EQ(command_reply(request, {std::string(MAX_OUTPUT_BYTES - 1, 'a'), 0, false}, false,
                          0ns)["kesildi"],
            false);
  const Json longer =
      command_reply(request, {std::string(MAX_OUTPUT_BYTES + 10, 'a'), 0, false}, false, 0ns);
  EXPECT_EQ(longer["cikti"].get<std::string>().size(), MAX_OUTPUT_BYTES);
}

}  // namespace
}  // namespace bz::komut
