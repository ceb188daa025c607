// Starting a program that the host does not wait for (the restart): with its arguments as they
// are, without this process's other descriptors, and reaped once it ends.

#include "ev/denetim/detached_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ev/mod/peer_fakes.h"

namespace bz::denetim {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DetachedProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("bz-detached-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(DetachedProcess, RunsTheProgramWithItsArgumentsAndWithoutOurDescriptorsAndIsReaped) {
  // A descriptor without close-on-exec, as a library's socket may be.
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(pipe(pipe_ends.data()), 0);
  ASSERT_EQ(fcntl(pipe_ends[1], F_GETFD) & FD_CLOEXEC, 0);

  const fs::path args_file = dir_ / "args";
  const fs::path fds_file = dir_ / "fds";
  const fs::path pid_file = dir_ / "pid";
  // The shell is the started program here; the argument must reach it unexpanded.
  const std::string script = R"(printf '%s' "$1" > "$2"; ls /proc/$$/fd > "$3"; echo $$ > "$4.t";)"
                             R"( mv "$4.t" "$4")";
  ASSERT_TRUE(start_detached_process({"sh", "-c", script, "sh", "$(id) a;b *", args_file.string(),
                                      fds_file.string(), pid_file.string()}));

  ASSERT_TRUE(mod::testing::wait_until([&] { return fs::exists(pid_file); }));
  EXPECT_EQ(read_all(args_file), "$(id) a;b *");
  std::istringstream fds(read_all(fds_file));
  std::vector<std::string> inherited{std::istream_iterator<std::string>(fds), {}};
  EXPECT_EQ(std::count(inherited.begin(), inherited.end(), std::to_string(pipe_ends[1])), 0)
      << read_all(fds_file);
  EXPECT_EQ(std::count(inherited.begin(), inherited.end(), "0"), 1) << read_all(fds_file);

  // Once it has ended, nothing of it stays behind (a child that is not reaped stays a zombie).
  std::string pid = read_all(pid_file);
  pid.erase(pid.find_last_not_of('\n') + 1);
  const fs::path proc_entry = fs::path("/proc") / pid;
  EXPECT_TRUE(mod::testing::wait_until([&] { return !fs::exists(proc_entry); })) << proc_entry;

  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST_F(DetachedProcess, AProgramThatCannotBeStartedIsReported) {
  EXPECT_FALSE(start_detached_process({"bz-no-such-program-here"}));
  EXPECT_FALSE(start_detached_process({}));
}

}  // namespace
}  // namespace bz::denetim
