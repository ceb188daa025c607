// The logind backend reads the real sd-login library against a made-up seat: the test runs in
// a private mount namespace with its own /run/systemd and /run/user, so the machine's are never
// touched.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ortak/console_session.h"

namespace bz {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

class LogindConsoleSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) {
      skip_reason_ = "a private /run/systemd needs a mount namespace (root)";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      skip_reason_ = "no private mount namespace here (unshare or mount refused)";
      return;
    }
    for (const char* folder : {"/run/systemd", "/run/user"}) {
      fs::create_directories(folder);
      if (::mount("bz-test", folder, "tmpfs", 0, "mode=0755") != 0) {
        skip_reason_ = std::string("tmpfs could not be mounted on ") + folder;
        return;
      }
    }
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    if (!account_of(NOBODY)) GTEST_SKIP() << "the user database has no account " << NOBODY;
    fs::remove_all("/run/systemd/seats");
    fs::remove_all("/run/systemd/sessions");
    fs::create_directories("/run/systemd/seats");
    fs::create_directories("/run/systemd/sessions");
  }

  static void seat(const std::string& session, uid_t uid) {
    std::ofstream("/run/systemd/seats/seat0")
        << "IS_SEAT0=1\nCAN_MULTI_SESSION=1\nACTIVE=" << session << "\nACTIVE_UID=" << uid
        << "\nSESSIONS=" << session << "\nUIDS=" << uid << "\n";
  }
  static void session(const std::string& id, uid_t uid, const std::string& klass,
                      const std::string& display) {
    std::ofstream("/run/systemd/sessions/" + id)
        << "UID=" << uid << "\nUSER=nobody\nACTIVE=1\nSTATE=active\nTYPE=x11\nCLASS=" << klass
        << "\nSEAT=seat0\nDISPLAY=" << display << "\n";
  }

  static inline std::string skip_reason_;
};

TEST_F(LogindConsoleSessionTest, TheActiveUserSessionOfSeat0) {
  const auto logind = make_logind_console_session();
  EXPECT_FALSE(logind->active_user().has_value()) << "no seat file: nobody";

  seat("c7", NOBODY);
  session("c7", NOBODY, "greeter", ":5");
  EXPECT_FALSE(logind->active_user().has_value()) << "the login screen signs nobody in";

  session("c7", NOBODY, "user", ":5");
  fs::create_directories("/run/user/" + std::to_string(NOBODY));
  const auto user = logind->active_user();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->uid, NOBODY);
  EXPECT_EQ(user->name, account_of(NOBODY)->name);
  EXPECT_EQ(user->home, account_of(NOBODY)->home);
  EXPECT_EQ(user->session_id, "c7");
  EXPECT_EQ(user->display, ":5");
  EXPECT_EQ(user->runtime_dir, "/run/user/" + std::to_string(NOBODY));

  // The process-wide source is logind unless a test replaces it.
  set_console_session(nullptr);
  ASSERT_TRUE(console_user().has_value());
  EXPECT_EQ(console_user()->session_id, "c7");
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  EXPECT_FALSE(console_user().has_value());
  set_console_session(nullptr);
}

}  // namespace
}  // namespace bz
