// The agent status file: the record's bytes for each state of the agent's session, and the file
// as a pass writes it into a private folder root (who may read it included). Runs as root.

#include "bz_build_config.h"
#include "ajan/agent_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ev/cihaz/device_state.h"
#include "ev/mod/support_session.h"
#include "ortak/console_session.h"
#include "ortak/json.h"
#include "ortak/process_mode.h"
#include "ortak/program_folders.h"
#include "support/scratch_folder.h"

namespace bz::ajan {
namespace {

namespace fs = std::filesystem;
const std::string VERSION(build::VERSION);

const cihaz::DeviceStatus ENROLLED{true, "123456789", "Ofis \"A\" \u00e7", false, true,
                                   "Sunucuya ula\u015f\u0131lam\u0131yor; yeniden deneniyor."};
constexpr std::int64_t NOW = 1'765'000'000;

mod::SupportStatus session_in(mod::Stage asama) {
  mod::SupportStatus status;
  status.asama = asama;
  status.parola = "gizli7";
  status.baglanan_ad = "Ay\u015fe \"Tek\" Y\u0131lmaz";
  status.kare = 4321;
  status.masaustu = "winlogon";
  status.sohbet = {{false, "a"}, {true, "b"}, {false, "c"}, {true, "d"}, {false, "e"}};
  return status;
}

TEST(AgentStatusRecord, BytesForEachStateOfTheSession) {
  const std::string device_part =
      R"("ad":"Ofis \"A\" ç",)";
  const std::string device_tail =
      R"("cevrimici":true,"hata":"Sunucuya ulaşılamıyor; yeniden deneniyor.",)";
  const auto expected = [&](std::string baglanan, bool bagli, int kare, std::string masaustu,
                            int gelen, std::string yardim) {
    return "{" + device_part + R"("baglanan":)" + baglanan + R"(,"bagli":)" +
           (bagli ? "true" : "false") + "," + device_tail + R"("kare":)" + std::to_string(kare) +
           R"(,"kayitli":true,"kimlik":"123456789","masaustu":")" + masaustu +
           R"(","sohbet_gelen":)" + std::to_string(gelen) + R"(,"surum":")" + VERSION + R"(","yardim":)" +
           yardim + R"(,"zaman":1765000000})";
  };
  const std::string name = R"("Ayşe \"Tek\" Yılmaz")";
  const std::string key = std::string(32, 'y');
  struct Case {
    std::string name;
    std::optional<mod::SupportStatus> session;
    std::optional<std::string> help_key;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"no session", std::nullopt, std::nullopt, expected(R"("")", false, 0, "", 0, "null")},
      {"baglaniyor", session_in(mod::Stage::connecting), key,
       expected(name, true, 4321, "winlogon", 3, "\"" + key + "\"")},
      {"bagli", session_in(mod::Stage::connected), std::nullopt, expected(name, true, 4321, "winlogon", 3, "null")},
      {"onay", session_in(mod::Stage::approval), std::nullopt, expected(R"("")", false, 4321, "winlogon", 3, "null")},
      {"bekliyor", session_in(mod::Stage::waiting), std::nullopt,
       expected(R"("")", false, 4321, "winlogon", 3, "null")},
      {"hazirlaniyor", session_in(mod::Stage::preparing), std::nullopt,
       expected(R"("")", false, 4321, "winlogon", 3, "null")},
      {"bitti", session_in(mod::Stage::ended), std::nullopt,
       expected(R"("")", false, 4321, "winlogon", 3, "null")},
  };
  for (const auto& c : cases) {
    const std::string record = agent_status_json(ENROLLED, c.session, c.help_key, NOW);
    EXPECT_EQ(record, c.bytes) << c.name;
    EXPECT_EQ(record.find("gizli7"), std::string::npos) << c.name << ": the session password";
    const auto parsed = parse_json(record);
    ASSERT_TRUE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed->size(), 13u) << c.name;
  }
  // Nobody enrolled, a clock before 1970.
  EXPECT_EQ(agent_status_json(cihaz::DeviceStatus{}, std::nullopt, std::nullopt, -5),
            R"({"ad":"","baglanan":"","bagli":false,"cevrimici":false,"hata":"","kare":0,)"
            R"("kayitli":false,"kimlik":"","masaustu":"","sohbet_gelen":0,"surum":")" + VERSION +
                R"(","yardim":null,"zaman":0})");
}

// Whether `uid` can open the file for reading (checked in a child that becomes that user).
bool readable_by(uid_t uid, const fs::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
      ::_exit(2);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(AgentStatusFile, PassesWriteOnlyOnceTheFolderIsSecuredAndOnlyForTheConsoleUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::ScratchFolder scratch;
  fs::permissions(scratch.path(), fs::perms(0755));  // other users may walk to the status folder
  set_folder_roots({scratch / "config", scratch / "lib", scratch / "opt"});
  const fs::path file = scratch / "lib" / "Brisundal Duzu" / "vurire-durum.json";
  ASSERT_EQ(agent_status_path(), file);

  agent_status_pass();  // not prepared: nothing
  EXPECT_FALSE(fs::exists(file.parent_path()));

  ASSERT_TRUE(prepare_agent_status());
  const auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  *session->status.lock() = session_in(mod::Stage::connected);
  const auto previous = mod::agent_session_slot().replace(session);
  cihaz::set_help_key(std::string(40, 'h'));
  ConsoleUser user;
  user.uid = 4242;
  user.gid = 4242;
  set_console_session(std::make_shared<FixedConsoleSession>(user));

  agent_status_pass();
  const auto record = parse_json(read_file(file));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->at("bagli"), true);
  EXPECT_EQ(record->at("baglanan"), "Ay\u015fe \"Tek\" Y\u0131lmaz");
  EXPECT_EQ(record->at("sohbet_gelen"), 3);
  EXPECT_EQ(record->at("yardim"), std::string(40, 'h'));
  EXPECT_FALSE(fs::exists(file.parent_path() / "vurire-durum.yeni"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 0007, 0u) << "others may read the help key";
  EXPECT_TRUE(readable_by(4242, file));
  EXPECT_FALSE(readable_by(4343, file));

  // Nobody at the console: root's alone. The session ended: its figures stay, "bagli" goes.
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  session->status.lock()->asama = mod::Stage::ended;
  agent_status_pass();
  EXPECT_FALSE(readable_by(4242, file));
  const auto after = parse_json(read_file(file));
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->at("bagli"), false);
  EXPECT_EQ(after->at("baglanan"), "");
  EXPECT_EQ(after->at("kare"), 4321);

  mod::agent_session_slot().replace(previous);
  cihaz::set_help_key(std::nullopt);
  set_console_session(nullptr);
  set_folder_roots(default_folder_roots());
}

}  // namespace
}  // namespace bz::ajan
