// The command runner against real processes: /bin/sh, process trees, pipes held open.
#include "ortak/command_runner.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ortak/as_console_user.h"
#include "scratch_folder.h"

namespace bz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

CommandSpec shell(std::string_view script, std::vector<std::string> args = {},
                  std::chrono::milliseconds limit = 30s) {
  CommandSpec spec;
  spec.argv = shell_argv(script, args);
  spec.time_limit = limit;
  return spec;
}

CommandRunResult run_ok(const CommandSpec& spec) {
  auto result = run_command(spec);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(result).value() : CommandRunResult{};
}

// A process that has ended (gone, or a zombie nobody reaped yet).
bool has_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (has_ended(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return has_ended(pid);
}

std::vector<pid_t> pids_in(const std::string& text) {
  std::vector<pid_t> pids;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word.starts_with("pid=")) pids.push_back(std::stoi(word.substr(4)));
  }
  return pids;
}

TEST(CommandRunner, OneStreamExitCodesAndArgumentsAsArguments) {
  struct Case {
    std::string script;
    std::vector<std::string> args;
    std::string output;
    std::int32_t code;
  } cases[] = {
      {"printf a; printf b >&2; printf c", {}, "abc", 0},  // both into one pipe, in order
      {"printf '%s|' \"$@\"", {"a b", "$(id)", "'", ";rm -rf x"}, "a b|$(id)|'|;rm -rf x|", 0},
      {"exit 3", {}, "", 3},
      {"exit 255", {}, "", 255},
      {"kill -TERM $$", {}, "", 128 + SIGTERM},
      {"cat", {}, "", 0},  // standard input is empty, not this process's
  };
  for (const auto& c : cases) {
    const auto result = run_ok(shell(c.script, c.args));
    EXPECT_EQ(result.output, c.output) << c.script;
    EXPECT_EQ(result.exit_code, c.code) << c.script;
    EXPECT_FALSE(result.timed_out);
  }

  auto separate = shell("printf out; printf err >&2");
  separate.separate_error_output = true;
  const auto result = run_ok(separate);
  EXPECT_EQ(result.output, "out");
  EXPECT_EQ(result.error_output, "err");
}

TEST(CommandRunner, WorkingFolderIsEnteredNeverPastedIntoTheScript) {
  const testing::ScratchFolder scratch;
  const fs::path odd = scratch / "a'; touch pwned; echo '$(id)";
  fs::create_directories(odd);
  auto spec = shell("pwd");
  spec.working_folder = odd;
  EXPECT_EQ(run_ok(spec).output, odd.string() + "\n");
  EXPECT_FALSE(fs::exists(scratch / "pwned"));

  spec.working_folder = scratch / "missing";  // falls back to HOME
  spec.environment = std::vector<std::string>{"HOME=" + scratch.path().string(), "PATH=/usr/bin:/bin"};
  EXPECT_EQ(run_ok(spec).output, scratch.path().string() + "\n");
}

TEST(CommandRunner, OutputStopsAtTheLimitAndTheRestIsNeverRead) {
  for (const std::size_t bytes : {COMMAND_OUTPUT_LIMIT - 1, COMMAND_OUTPUT_LIMIT, std::size_t{1'000'000}}) {
    const auto result =
        run_ok(shell("head -c \"$1\" /dev/zero | tr '\\0' x", {std::to_string(bytes)}));
    EXPECT_EQ(result.output, std::string(std::min(bytes, COMMAND_OUTPUT_LIMIT), 'x')) << bytes;
    EXPECT_FALSE(result.timed_out);
  }
}

TEST(CommandRunner, TimeLimitEndsTheWholeTreeAndKeepsTheOutput) {
  // A background child, a subshell with its own child, and one that left for a session of its
  // own: all are ended with the shell.
  const auto result = run_ok(shell(
      "sleep 60 & echo pid=$!; (sleep 60; echo late) & echo pid=$!; "
      "setsid sleep 60 & echo pid=$!; echo started; sleep 60",
      {}, 700ms));
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.exit_code.has_value());
  EXPECT_NE(result.output.find("started\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("late"), std::string::npos);
  const auto pids = pids_in(result.output);
  ASSERT_EQ(pids.size(), 3u) << result.output;
  for (const pid_t pid : pids) EXPECT_TRUE(ends_within(pid, 5s)) << pid;
}

// The owner of a run ends it before its limit (the connection it ran for has gone): the whole
// tree goes at once and the result says so, not as a time-out.
TEST(CommandRunner, CancelEndsTheWholeTreeAtOnce) {
  const UniqueFd cancel(::eventfd(0, EFD_CLOEXEC));
  ASSERT_TRUE(cancel.valid());
  const fs::path started = fs::temp_directory_path() /
                           ("bz-komut-iptal-" + std::to_string(::getpid()));
  fs::remove(started);
  CommandSpec spec = shell(
      "sleep 60 & echo pid=$!; (sleep 60) & echo pid=$!; : > \"$1\"; sleep 60", {started.string()}, 60s);
  spec.cancel_fd = cancel.get();
  std::thread canceller([&] {
    // Once the tree is in place (or after 20 s at most).
    for (int i = 0; i < 1000 && !fs::exists(started); ++i) std::this_thread::sleep_for(20ms);
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(cancel.get(), &one, sizeof one), ssize_t(sizeof one));
  });
  const auto began = std::chrono::steady_clock::now();
  const auto result = run_ok(spec);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.timed_out);
  EXPECT_FALSE(result.exit_code.has_value());
  const auto pids = pids_in(result.output);
  ASSERT_EQ(pids.size(), 2u) << result.output;
  for (const pid_t pid : pids) EXPECT_TRUE(ends_within(pid, 5s)) << pid;
  fs::remove(started);
}

TEST(CommandRunner, ABackgroundChildHoldingTheOutputDoesNotHoldTheAnswer) {
  const auto began = std::chrono::steady_clock::now();
  const auto result = run_ok(shell("sleep 60 & echo pid=$!; echo done", {}, 30s));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("done\n"), std::string::npos);
  EXPECT_LT(took, 20s) << "the answer waited for the background child";
  // The program's background work is its own business: it is not ended.
  const auto pids = pids_in(result.output);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_FALSE(has_ended(pids[0]));
  ::kill(pids[0], SIGKILL);
}

TEST(CommandRunner, AProgramThatCannotStartIsAFailure) {
  CommandSpec spec;
  spec.argv = {"/nonexistent/program"};
  const auto missing = run_command(spec);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), COMMAND_START_FAILED_TEXT);
  spec.argv = {"no-such-program-anywhere"};
  EXPECT_FALSE(run_command(spec).ok());
  spec.argv = {};
  EXPECT_FALSE(run_command(spec).ok());
}

// As another user: made-up ids, which only a process allowed to switch ids may take.
#define SKIP_UNLESS_ROOT()                                                                  \
  if (::geteuid() != 0)                                                                     \
  GTEST_SKIP() << "running as another user needs CAP_SETUID and CAP_SETGID (run as root); " \
                  "an unprivileged user namespace can map only the caller's own id"

ConsoleUser runner_user(const fs::path& home) {
  ConsoleUser user;
  user.uid = 4242;
  user.gid = 4343;
  user.groups = {4343, 4444};
  user.name = "ayse";
  user.home = home;
  user.shell = "/bin/sh";
  user.display = ":7";
  return user;
}

TEST(CommandRunnerAsUser, IdsGroupsEnvironmentAndRightsAreTheUsers) {
  SKIP_UNLESS_ROOT();
  const testing::ScratchFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path home = scratch / "home";
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), 4242, 4343), 0);
  std::ofstream(scratch / "secret") << "root only";
  ::chmod((scratch / "secret").c_str(), 0600);

  auto spec = shell(
      "id -u; id -g; id -G; echo \"$HOME $USER $DISPLAY\"; "
      "echo \"$XDG_RUNTIME_DIR $WAYLAND_DISPLAY $DBUS_SESSION_BUS_ADDRESS\"; pwd; touch mine; "
      "stat -c %u:%g mine; cat \"$1\" 2>/dev/null || echo refused",
      {(scratch / "secret").string()});
  spec.as_user = runner_user(home);
  spec.as_user->runtime_dir = "/run/user/4242";
  spec.as_user->wayland_display = "wayland-0";
  spec.as_user->session_bus = "unix:path=/run/user/4242/bus";
  spec.working_folder = home;
  const auto result = run_ok(spec);
  EXPECT_EQ(result.output, "4242\n4343\n4343 4444\n" + home.string() + " ayse :7\n" +
                               "/run/user/4242 wayland-0 unix:path=/run/user/4242/bus\n" +
                               home.string() + "\n4242:4343\nrefused\n");
}

TEST(CommandRunnerAsUser, TimeLimitEndsTheUsersTreeToo) {
  SKIP_UNLESS_ROOT();
  const testing::ScratchFolder scratch;
  auto spec = shell("sleep 60 & echo pid=$!; sleep 60", {}, 500ms);
  spec.as_user = runner_user(scratch.path());
  const auto result = run_ok(spec);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.exit_code.has_value());
  const auto pids = pids_in(result.output);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(ends_within(pids[0], 5s));
}

TEST(CommandRunnerAsUser, AProgramTheUserMayNotRunFailsAsTheUsersStart) {
  SKIP_UNLESS_ROOT();
  const testing::ScratchFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path program = scratch / "root-only.sh";
  std::ofstream(program) << "#!/bin/sh\necho ran\n";
  ::chmod(program.c_str(), 0700);
  CommandSpec spec;
  spec.argv = {program.string()};
  spec.as_user = runner_user(scratch.path());
  const auto result = run_command(spec);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), COMMAND_START_AS_USER_FAILED_TEXT);
}

TEST(RunAsConsoleUser, NobodySignedInRunsNothing) {
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  const testing::ScratchFolder scratch;
  const auto result = run_as_console_user("touch \"$1\"", std::vector<std::string>{(scratch / "x").string()});
  set_console_session(nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), NO_CONSOLE_USER_TEXT);
  EXPECT_FALSE(fs::exists(scratch / "x"));
}

TEST(RunAsConsoleUser, RunsTheScriptAsTheSignedInUser) {
  SKIP_UNLESS_ROOT();
  const testing::ScratchFolder scratch;
  set_console_session(std::make_shared<FixedConsoleSession>(runner_user(scratch.path())));
  const auto result = run_as_console_user("id -u; echo \"$1\"", std::vector<std::string>{"a b"});
  set_console_session(nullptr);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output, "4242\na b\n");
  EXPECT_EQ(result->exit_code, 0);
}

// This binary is not the agent: acting as the console user is no switch at all.
TEST(AsConsoleUser, OutsideTheAgentTheOperationRunsAsItIs) {
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  const Result<uid_t> result = as_console_user(true, []() -> Result<uid_t> {
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
  });
  set_console_session(nullptr);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, ::geteuid());
}

}  // namespace
}  // namespace bz
