// Commands run for real through /bin/sh and the shared command runner.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ev/komut/remote_command.h"

namespace bz::komut {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Json run(Json request, std::chrono::milliseconds limit = 20s) {
  auto r = run_remote_command(request, limit);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : Json();
}

TEST(RemoteCommandLive, FolderCarriesOverThroughTheReply) {
  const Json cd = run({{"komut", "cd /tmp"}, {"klasor", "/"}});
  EXPECT_EQ(cd["klasor"], "/tmp");
  EXPECT_EQ(cd["kod"], 0);
  EXPECT_EQ(cd["cikti"], "");
  const Json pwd = run({{"komut", "pwd"}, {"klasor", cd["klasor"]}});
  EXPECT_EQ(pwd["cikti"], "/tmp");
  EXPECT_EQ(pwd["klasor"], "/tmp");
  EXPECT_EQ(pwd["zaman_asimi"], false);
  EXPECT_EQ(pwd["kesildi"], false);
  EXPECT_EQ(pwd["yonetici"], false);
  EXPECT_GE(pwd["sure_ms"].get<std::int64_t>(), 0);

  // No folder, or one that does not exist: the user's home.
  const std::string home = fs::canonical(std::getenv("HOME")).string();
  EXPECT_EQ(run({{"komut", "pwd -P"}})["cikti"], home);
  const Json missing = run({{"komut", "pwd -P"}, {"klasor", "/yok/boyle/bir/klasor"}});
  EXPECT_EQ(missing["cikti"], home);
}

TEST(RemoteCommandLive, TheFolderIsNeverPartOfTheScript) {
  const fs::path base = fs::temp_directory_path() / ("bz-komut-" + std::to_string(::getpid()));
  const fs::path odd = base / "O'Brien $(touch ../ele-gecti) `id` \"x\"; ls";
  fs::create_directories(odd);
  const Json r = run({{"komut", "pwd"}, {"klasor", odd.string()}});
  EXPECT_EQ(r["cikti"], odd.string());
  EXPECT_EQ(r["klasor"], odd.string());
  EXPECT_FALSE(fs::exists(base / "ele-gecti"));
  fs::remove_all(base);
}

TEST(RemoteCommandLive, ExitCodeErrorsAndTheMarker) {
  const Json exit3 = run({{"komut", "echo once\ncd /var\nexit 3"}, {"klasor", "/tmp"}});
  EXPECT_EQ(exit3["kod"], 3);
  EXPECT_EQ(exit3["cikti"], "once");
  EXPECT_EQ(exit3["klasor"], "/tmp");  // it left before reporting a folder
  const Json both = run({{"komut", "echo cikti; echo hata >&2; ls /yok-boyle-bir-sey"}});
  EXPECT_EQ(both["cikti"].get<std::string>().substr(0, 15), "cikti\nhata\nls: ");
  EXPECT_NE(both["kod"], 0);
  const Json marker = run({{"komut", "echo __BZ_KLASOR__=/sahte; cd /var"}});
  EXPECT_EQ(marker["cikti"], "__BZ_KLASOR__=/sahte");
  EXPECT_EQ(marker["klasor"], "/var");
  const Json elevated = run({{"komut", "true"}, {"yonetici", true}});
  EXPECT_EQ(elevated["yonetici"], false);  // only the agent runs elevated
  const Json crlf = run({{"komut", "printf 'a\\r\\nb\\r\\n'"}});
  EXPECT_EQ(crlf["cikti"], "a\nb");
}

TEST(RemoteCommandLive, OutputIsCutAt256KiB) {
  const Json r = run({{"komut", "head -c 300000 /dev/zero | tr '\\0' a"}, {"klasor", "/tmp"}});
  EXPECT_EQ(r["kesildi"], true);
  EXPECT_EQ(r["cikti"].get<std::string>().size(), MAX_OUTPUT_BYTES);
  EXPECT_EQ(r["klasor"], "/tmp");
}

TEST(RemoteCommandLive, TimeLimitEndsTheCommand) {
  const Json r = run({{"komut", "echo basladi; sleep 30; echo bitti"}}, 1500ms);
  EXPECT_EQ(r["zaman_asimi"], true);
  EXPECT_TRUE(r["kod"].is_null());
  EXPECT_EQ(r["cikti"], "basladi");
  EXPECT_GE(r["sure_ms"].get<std::int64_t>(), 1500);
  EXPECT_LT(r["sure_ms"].get<std::int64_t>(), 30000);
}

TEST(RemoteCommandLive, BackgroundChildrenHoldingTheOutputDoNotHoldTheReply) {
  const Json r = run({{"komut", "sleep 60 &\necho $!"}}, 20s);
  ASSERT_EQ(r["kod"], 0) << r.dump();
  EXPECT_EQ(r["zaman_asimi"], false);
  EXPECT_LT(r["sure_ms"].get<std::int64_t>(), 20000);
  const pid_t child = std::stoi(r["cikti"].get<std::string>());
  EXPECT_GT(child, 1);
  if (child > 1) ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace bz::komut
