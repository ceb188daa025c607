// The service at the login screen: the console-session stand-in reports a greeter session on a
// private X server with a cookie of its own; the service starts the agent there with the
// greeter's X credentials, and after sign-in (a user's session on another X server with
// another cookie) ends it and starts one in the user's session. The agent stand-in records
// whether the X server of its session let it in (xdpyinfo).
#include <poll.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ortak/child_process.h"
#include "ortak/random_bytes.h"
#include "ortak/unique_fd.h"
#include "scratch_folder.h"
#include "vurire/agent_launch.h"
#include "vurire/service_body.h"
#include "whole_file.h"

namespace bz::vurire {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An X authority file with one cookie for every display (FamilyWild), as display managers
// write for their servers.
void write_cookie_file(const fs::path& path) {
  auto cookie = random_bytes(16);
  std::string file;
  auto u16 = [&](std::size_t v) {
    file.push_back(static_cast<char>(v >> 8));
    file.push_back(static_cast<char>(v & 0xff));
  };
  auto counted = [&](std::string_view s) {
    u16(s.size());
    file.append(s);
  };
  u16(0xffff);
  counted("");
  counted("");
  counted("MIT-MAGIC-COOKIE-1");
  counted(std::string_view(reinterpret_cast<const char*>(cookie.data()), cookie.size()));
  std::ofstream(path, std::ios::binary) << file;
  fs::permissions(path, fs::perms(0600));
}

// A private X server that admits only the holders of its cookie file.
class PrivateX final {
 public:
  PrivateX(const fs::path& folder, const std::string& name) : auth_(folder / (name + ".auth")) {
    write_cookie_file(auth_);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    ChildStart start;
    start.argv = {"Xvfb",      "-displayfd", "1",       "-auth", auth_.string(),
                  "-nolisten", "tcp",        "-screen", "0",     "320x240x24"};
    start.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    start.output_fd = write_end.get();
    start.error_fd = 2;
    auto child = start_child(start);
    if (!child) return;
    server_ = std::move(*child);
    write_end.reset();
    std::string number;
    pollfd item{read_end.get(), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (::poll(&item, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(read_end.get(), &c, 1) != 1) break;
      number.push_back(c);
    }
    if (number.find('\n') != std::string::npos)
      display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~PrivateX() {
    if (server_.pid > 0) {
      kill_child_tree(server_);
      wait_child(server_, -1);
    }
  }
  const std::string& display() const { return display_; }
  const fs::path& auth() const { return auth_; }

 private:
  fs::path auth_;
  Child server_;
  std::string display_;
};

// The console's active session, switched by the test.
class SwitchedConsole final : public ConsoleSession {
 public:
  std::optional<ConsoleUser> active_session() override {
    const std::lock_guard lock(mutex_);
    return session_;
  }
  void set(std::optional<ConsoleUser> session) {
    const std::lock_guard lock(mutex_);
    session_ = std::move(session);
  }

 private:
  std::mutex mutex_;
  std::optional<ConsoleUser> session_;
};

class QuietManager final : public ServiceManagerLink {
 public:
  void ready() override {}
  void stopping() override {}
};

class TestStop final : public StopRequest {
 public:
  bool wait_for(Duration wait) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return stop_; });
  }
  void request() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
};

class GreeterAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The agent stand-in: one line per start, "DISPLAY admitted|refused", then it stays.
    std::ofstream(program_) << "#!/bin/sh\n"
                               "if xdpyinfo >/dev/null 2>&1; then r=admitted; else r=refused; fi\n"
                               "echo \"$DISPLAY $r\" >> '"
                            << log_.string() << "'\nexec sleep 60\n";
    fs::permissions(program_, fs::perms(0755));
  }
  // Waits within 30 s until the log holds `line`.
  bool logged(const std::string& line) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      std::istringstream lines(fs::exists(log_) ? testing::read_file(log_) : "");
      for (std::string got; std::getline(lines, got);) {
        if (got == line) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::string log() { return fs::exists(log_) ? testing::read_file(log_) : "(no agent)"; }

  testing::ScratchFolder scratch_;
  fs::path program_ = scratch_ / "ajan";
  fs::path log_ = scratch_ / "ajan.log";
};

TEST_F(GreeterAgent, RunsOnTheLoginScreenWithItsCookieAndMovesToTheUsersSessionAtSignIn) {
  PrivateX greeter_x(scratch_.path(), "greeter");
  PrivateX user_x(scratch_.path(), "user");
  ASSERT_FALSE(greeter_x.display().empty()) << "Xvfb did not start";
  ASSERT_FALSE(user_x.display().empty()) << "Xvfb did not start";

  // Without the greeter's cookie its X server refuses the agent: the check below can fail.
  ConsoleUser no_cookie;
  no_cookie.session_id = "c0";
  no_cookie.display = greeter_x.display();
  ChildAgentStarter starter(program_);
  {
    auto agent = starter.start(no_cookie);
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(logged(greeter_x.display() + " refused")) << log();
  }
  fs::remove(log_);

  ConsoleUser greeter;
  greeter.session_id = "c1";
  greeter.greeter = true;
  greeter.name = "lightdm";
  greeter.display = greeter_x.display();
  greeter.xauthority = greeter_x.auth().string();
  SwitchedConsole console;
  console.set(greeter);
  QuietManager manager;
  TestStop stop;
  SteadyClock clock;
  ServiceParts parts{.console = &console,
                     .agents = &starter,
                     .manager = &manager,
                     .stop = &stop,
                     .clock = &clock,
                     .program_folder = scratch_.path(),
                     .hooks = {},
                     .cycle = 20ms};
  std::thread service([&] { service_run(parts); });

  EXPECT_TRUE(logged(greeter_x.display() + " admitted")) << log();

  // Sign-in: logind's active session becomes the user's.
  ConsoleUser user;
  user.session_id = "c2";
  user.name = "ayse";
  user.display = user_x.display();
  user.xauthority = user_x.auth().string();
  console.set(user);
  EXPECT_TRUE(logged(user_x.display() + " admitted")) << log();

  stop.request();
  service.join();
  std::istringstream lines(log());
  int starts = 0;
  for (std::string line; std::getline(lines, line);) ++starts;
  EXPECT_EQ(starts, 2) << "one agent on the login screen, one in the user's session:\n" << log();
}

}  // namespace
}  // namespace bz::vurire
