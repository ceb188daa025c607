// The agent's explorer (a root process) works as the person signed in at the console: the
// program's own tool table moves that user's files into that user's trash, files it creates
// belong to the user, and what only root could change is refused. Without a console user every
// file request says so.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ev/gezgin/explorer_front.h"
#include "ev/gezgin/explorer_ops.h"
#include "ev/gezgin/wire_path.h"
#include "ev/host/explorer_wiring.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz::host {
namespace {

namespace fs = std::filesystem;
constexpr uid_t NOBODY = 65534;

Json ask(const gezgin::ExplorerTools& tools, Json request) {
  request["id"] = "a";
  return gezgin::handle_explorer_request(request, tools);
}

TEST(ExplorerAgent, FileWorkRunsAsTheConsoleUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::optional<ConsoleUser> nobody = account_of(NOBODY);
  if (!nobody) GTEST_SKIP() << "the user database has no account " << NOBODY;

  char pattern[] = "/tmp/bz-gezgin-ajan-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  ::chmod(root.c_str(), 0755);
  const fs::path home = root / "ev";
  const fs::path locked = root / "kok-klasoru";
  fs::create_directories(home);
  fs::create_directories(locked);
  ASSERT_EQ(::chown(home.c_str(), nobody->uid, nobody->gid), 0);
  std::ofstream(home / "kendi.txt") << "kullanıcının";
  ASSERT_EQ(::chown((home / "kendi.txt").c_str(), nobody->uid, nobody->gid), 0);
  std::ofstream(locked / "kok.txt") << "root'un";

  set_agent_mode();
  ConsoleUser user = *nobody;
  user.home = home;
  set_console_session(std::make_shared<FixedConsoleSession>(user));
  const gezgin::ExplorerTools tools = program_explorer_tools();
  const std::string home_wire = *gezgin::to_wire_path(home);
  const std::string locked_wire = *gezgin::to_wire_path(locked);

  EXPECT_EQ(ask(tools, {{"t", "sil"}, {"yol", home_wire + "\\kendi.txt"}}),
            (Json{{"t", "sil"}, {"id", "a"}}));
  const fs::path trash = home / ".local/share/Trash";
  struct stat info {};
  ASSERT_EQ(::stat((trash / "info" / "kendi.txt.trashinfo").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, NOBODY);
  EXPECT_TRUE(fs::exists(trash / "files" / "kendi.txt"));

  const Json made = ask(tools, {{"t", "klasor_olustur"}, {"yol", home_wire}, {"ad", "Yeni"}});
  EXPECT_EQ(made["yol"], home_wire + "\\Yeni");
  struct stat folder {};
  ASSERT_EQ(::stat((home / "Yeni").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, NOBODY);

  // Root's folder: root could, the user cannot; nothing changes there.
  EXPECT_EQ(ask(tools, {{"t", "sil"}, {"yol", locked_wire + "\\kok.txt"}})["ileti"],
            gezgin::TEXT_NOT_DELETED);
  EXPECT_EQ(ask(tools, {{"t", "klasor_olustur"}, {"yol", locked_wire}, {"ad", "x"}})["ileti"],
            gezgin::TEXT_NO_WRITE_RIGHT);
  EXPECT_EQ(
      ask(tools, {{"t", "ad_degistir"}, {"yol", locked_wire + "\\kok.txt"}, {"ad", "y"}})["ileti"],
      gezgin::TEXT_NO_RENAME_RIGHT);
  EXPECT_TRUE(fs::exists(locked / "kok.txt"));
  EXPECT_FALSE(fs::exists(locked / "x"));

  // Nobody signed in at the console: no file request runs.
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  for (const char* type : {"kok", "liste", "sil"}) {
    EXPECT_EQ(ask(tools, {{"t", type}, {"yol", home_wire + "\\Yeni"}})["ileti"],
              NO_CONSOLE_USER_TEXT)
        << type;
  }
  EXPECT_TRUE(fs::exists(home / "Yeni"));
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace bz::host
