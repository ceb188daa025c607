// In the agent, the tools act for the console user: commands run as that user unless
// "yonetici" asks for the agent's own identity, and the process list holds only that user's
// processes. The agent flag is process-wide and never reset, so these tests have a binary of
// their own. Needs root (the agent's identity) to switch to the test user.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "ev/komut/remote_command.h"
#include "ev/sistem/system_info.h"
#include "ev/surec/process_list.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz {
namespace {

using namespace std::chrono_literals;

constexpr uid_t NOBODY = 65534;

class AgentIdentity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_agent_mode(); }
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the agent's identity is root";
    home_ = std::filesystem::temp_directory_path() / ("bz-ajan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::chown(home_.c_str(), NOBODY, NOBODY);
    auto user = account_of(NOBODY);
    ASSERT_TRUE(user);
    user->home = home_;
    user->session_id = "c1";
    user_ = *user;
    set_console_session(std::make_shared<FixedConsoleSession>(user_));
  }
  void TearDown() override {
    set_console_session(nullptr);
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
  ConsoleUser user_;
};

TEST_F(AgentIdentity, CommandsRunAsTheConsoleUserUnlessElevated) {
  auto as_user = komut::run_remote_command(Json{{"komut", "id -u; pwd"}}, 20s);
  ASSERT_TRUE(as_user) << as_user.error();
  EXPECT_EQ((*as_user)["cikti"], "65534\n" + home_.string());
  EXPECT_EQ((*as_user)["yonetici"], false);

  auto elevated = komut::run_remote_command(Json{{"komut", "id -u"}, {"yonetici", true}}, 20s);
  ASSERT_TRUE(elevated) << elevated.error();
  EXPECT_EQ((*elevated)["cikti"], "0");
  EXPECT_EQ((*elevated)["yonetici"], true);

  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  auto nobody = komut::run_remote_command(Json{{"komut", "id -u"}}, 20s);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "Karşı bilgisayarda Windows oturumu açık değil.");
}

TEST_F(AgentIdentity, ProcessListHoldsOnlyTheConsoleUsersProcesses) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      ::_exit(126);
    }
    ::execl("/bin/sleep", "sleep", "300", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  std::optional<std::vector<surec::ProcessEntry>> list;
  for (int i = 0; i < 200; ++i) {  // until the child has become the user's sleep
    auto l = surec::list_processes();
    ASSERT_TRUE(l) << l.error();
    if (std::any_of(l->begin(), l->end(), [&](const surec::ProcessEntry& e) {
          return e.pid == static_cast<std::uint32_t>(child) && e.name == "sleep";
        })) {
      list = std::move(*l);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(list) << "the user's sleep was never listed";
  EXPECT_FALSE(std::any_of(list->begin(), list->end(), [](const surec::ProcessEntry& e) {
    return e.pid == static_cast<std::uint32_t>(::getpid());
  }));
  // The agent's own (root's) processes cannot be ended from here; the user's can.
  const auto root_one = surec::kill_process(static_cast<std::uint32_t>(::getppid()));
  ASSERT_FALSE(root_one);
  EXPECT_EQ(root_one.error(), "Program bulunamadı (kapanmış olabilir).");
  const auto ended = surec::kill_process(static_cast<std::uint32_t>(child));
  EXPECT_TRUE(ended) << (ended ? "" : ended.error());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  const auto none = surec::list_processes();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Süreç listesi alınamadı.");
}

TEST_F(AgentIdentity, SystemInformationNamesTheConsoleUser) {
  const auto info = sistem::collect_system_info({"/bin/true"}, 5s);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["kullanici"], user_.name);
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  const auto nobody = sistem::collect_system_info({"/bin/true"}, 5s);
  ASSERT_TRUE(nobody);
  EXPECT_TRUE((*nobody)["kullanici"].is_null());
}

}  // namespace
}  // namespace bz
