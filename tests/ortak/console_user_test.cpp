// The agent's file work as the console user, against the real kernel: the test takes made-up
// user ids (no account needed), which only a process allowed to switch ids can do.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <memory>
#include <thread>

#include "ortak/as_console_user.h"
#include "ortak/incoming_folder.h"
#include "scratch_folder.h"

namespace bz {
namespace {

namespace fs = std::filesystem;

constexpr uid_t USER_ID = 4242;
constexpr gid_t USER_GROUP = 4343;
constexpr gid_t EXTRA_GROUP = 4444;

ConsoleUser test_user(const fs::path& home) {
  ConsoleUser user;
  user.uid = USER_ID;
  user.gid = USER_GROUP;
  user.groups = {USER_GROUP, EXTRA_GROUP};
  user.name = "ayse";
  user.home = home;
  user.shell = "/bin/sh";
  return user;
}

// Creates a file; its owner, or the errno of the failure.
Result<struct stat> create_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("errno " + std::to_string(errno));
  struct stat info {};
  ::fstat(fd, &info);
  ::close(fd);
  return info;
}

void make_folder(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
  fs::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

bool may_switch_ids() { return ::geteuid() == 0; }
#define SKIP_WITHOUT_ID_SWITCH()                                                              \
  if (!may_switch_ids())                                                                      \
  GTEST_SKIP() << "acting as another user needs CAP_SETUID and CAP_SETGID (run as root); "   \
                  "an unprivileged user namespace can map only the caller's own id"

class ConsoleUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(scratch_.path().c_str(), 0755);  // the user must pass through to its folders
    set_agent_mode();  // one-way; this whole binary is "the agent"
    set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  }
  void TearDown() override { set_console_session(nullptr); }
  void sign_in(const ConsoleUser& user) {
    set_console_session(std::make_shared<FixedConsoleSession>(user));
  }

  testing::ScratchFolder scratch_;
};

TEST_F(ConsoleUserTest, NobodySignedInRunsNothing) {
  bool ran = false;
  const Result<int> result = as_console_user(true, [&]() -> Result<int> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), NO_CONSOLE_USER_TEXT);
  EXPECT_FALSE(ran);

  // Asked for no switch, the operation runs under the agent's own identity.
  const Result<int> direct = as_console_user(false, [&]() -> Result<int> { return 7; });
  EXPECT_EQ(direct.value(), 7);

  // The agent has no folder of its own to fall back to; only the "or temp" form has one.
  const auto incoming = incoming_folder();
  ASSERT_FALSE(incoming.ok());
  EXPECT_EQ(incoming.error(), NO_CONSOLE_USER_TEXT);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", scratch_.path().c_str(), 1);
  EXPECT_EQ(incoming_folder_or_temp(), scratch_ / "Brisundal Duzu");
  ::setenv("TMPDIR", "/tmp", 1);  // shared by every user: a name of this user's own
  EXPECT_EQ(incoming_folder_or_temp(),
            fs::path("/tmp") / ("Brisundal Duzu-" + std::to_string(::geteuid())));
  if (old_tmpdir) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(ConsoleUserTest, FilesAreTheUsersAndOnlyTheUsersRightsApply) {
  SKIP_WITHOUT_ID_SWITCH();
  const ConsoleUser user = test_user(scratch_ / "home");
  sign_in(user);
  make_folder(scratch_ / "users", USER_ID, USER_GROUP, 0700);
  make_folder(scratch_ / "roots", 0, 0, 0755);
  make_folder(scratch_ / "group", 0, EXTRA_GROUP, 0770);    // a supplementary group's folder
  make_folder(scratch_ / "other", 0, 5555, 0770);           // a group the user is not in

  struct Case {
    const char* folder;
    bool allowed;
  } cases[] = {{"users", true}, {"roots", false}, {"group", true}, {"other", false}};
  for (const auto& c : cases) {
    const auto result = as_console_user(true, [&] { return create_file(scratch_ / c.folder / "f"); });
    EXPECT_EQ(result.ok(), c.allowed) << c.folder << (result.ok() ? "" : " " + result.error());
    if (result.ok()) {
      EXPECT_EQ(result->st_uid, USER_ID) << c.folder;
      EXPECT_EQ(result->st_gid, USER_GROUP) << c.folder;
    } else {
      EXPECT_EQ(result.error(), "errno " + std::to_string(EACCES)) << c.folder;
    }
  }

  // Back to the agent's own identity on the same thread, its override of file rights included.
  const auto after = create_file(scratch_ / "users" / "g");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->st_uid, 0u);
  EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
}

TEST_F(ConsoleUserTest, OtherThreadsKeepTheAgentsIdentityMeanwhile) {
  SKIP_WITHOUT_ID_SWITCH();
  sign_in(test_user(scratch_ / "home"));
  make_folder(scratch_ / "users", USER_ID, USER_GROUP, 0700);
  make_folder(scratch_ / "roots", 0, 0, 0700);

  std::latch switched(1), other_done(1);
  Result<struct stat> other = fail("not run");
  std::thread other_thread([&] {
    switched.wait();
    other = create_file(scratch_ / "roots" / "other-thread");
    other_done.count_down();
  });
  const auto mine = as_console_user(true, [&] {
    switched.count_down();
    other_done.wait();  // the other thread's file is made while this one is the user
    return create_file(scratch_ / "users" / "mine");
  });
  other_thread.join();
  ASSERT_TRUE(mine.ok()) << mine.error();
  EXPECT_EQ(mine->st_uid, USER_ID);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(other->st_uid, 0u);
}

// Takes capabilities out of the calling thread's effective set (they are per thread).
bool drop_capabilities(std::initializer_list<int> caps) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : caps) data[cap / 32].effective &= ~(1u << (cap % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(ConsoleUserTest, ARefusedSwitchRunsNothingAndLeavesTheThreadAsItWas) {
  SKIP_WITHOUT_ID_SWITCH();
  sign_in(test_user(scratch_ / "home"));
  // Without CAP_SETGID the groups are refused first; without CAP_SETUID the user id is refused
  // after the groups and group id had changed, which must be undone.
  for (const int cap : {CAP_SETGID, CAP_SETUID}) {
    std::thread([&] {
      ASSERT_TRUE(drop_capabilities({cap}));
      bool ran = false;
      const Result<int> result = as_console_user(true, [&]() -> Result<int> {
        ran = true;
        return 1;
      });
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), IDENTITY_SWITCH_FAILED_TEXT);
      EXPECT_FALSE(ran);
      EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
      EXPECT_EQ(::setfsgid(static_cast<gid_t>(-1)), 0);
      EXPECT_EQ(::syscall(SYS_getgroups, 0, nullptr), 0) << "groups left changed";
    }).join();
  }
}

TEST_F(ConsoleUserTest, IncomingFolderIsTheUsersDownloadsAsTheUserSeesIt) {
  SKIP_WITHOUT_ID_SWITCH();
  const fs::path home = scratch_ / "home";
  sign_in(test_user(home));
  make_folder(home, USER_ID, USER_GROUP, 0700);

  const auto missing = incoming_folder();  // no Downloads: refused, never made by the agent
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), NO_CONSOLE_USER_TEXT);

  make_folder(home / "Downloads", USER_ID, USER_GROUP, 0700);
  EXPECT_EQ(incoming_folder().value(), home / "Downloads" / "Brisundal Duzu");

  // A user-dirs file that the user may not read does not steer the agent.
  make_folder(home / ".config", 0, 0, 0700);
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/root\"\n";
  EXPECT_EQ(incoming_folder().value(), home / "Downloads" / "Brisundal Duzu");

  // The user's own file does.
  ASSERT_EQ(::chown((home / ".config").c_str(), USER_ID, USER_GROUP), 0);
  ASSERT_EQ(::chown((home / ".config" / "user-dirs.dirs").c_str(), USER_ID, USER_GROUP), 0);
  make_folder(home / "Indir", USER_ID, USER_GROUP, 0700);
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Indir\"\n";
  EXPECT_EQ(incoming_folder().value(), home / "Indir" / "Brisundal Duzu");
}

TEST(AccountOf, ReadsTheUserDatabase) {
  const auto me = account_of(::geteuid());
  ASSERT_TRUE(me);
  EXPECT_EQ(me->uid, ::geteuid());
  EXPECT_FALSE(me->name.empty());
  EXPECT_TRUE(me->home.is_absolute());
  EXPECT_NE(std::find(me->groups.begin(), me->groups.end(), me->gid), me->groups.end());
  EXPECT_FALSE(account_of(3999999).has_value());
}

}  // namespace
}  // namespace bz
