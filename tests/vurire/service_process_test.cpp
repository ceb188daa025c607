// The built program as the service manager runs it: "--vurire" with a notification socket
// reports READY=1, ends on SIGTERM with STOPPING=1 and exit code 0. The socket is this test's
// own, standing where systemd's would be, and the service runs in a mount and network namespace
// of its own with empty machine folders (/var/lib, /opt) and no scheduler to reach, so what its
// start sets up (the print folder, the printer) stays there. The agent starter with a real child process: the
// agent's arguments and clean environment, its end, and its termination.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <fstream>

#include "ortak/child_process.h"
#include "ortak/unique_fd.h"
#include "scratch_folder.h"
#include "vurire/agent_launch.h"
#include "vurire/service_unit.h"
#include "whole_file.h"

namespace bz::vurire {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The next datagram on the socket within 10 s, or "" when none came.
std::string next_message(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 10'000) != 1) return {};
  char buffer[512];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(ServiceProcess, ReportsReadyAndStopsOnSigterm) {
  testing::ScratchFolder scratch;
  const fs::path socket_path = scratch / "notify";
  UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const fs::path print_folder = "/var/lib/Brisundal-Duzu-Yazdir";
  const bool print_folder_was_there = fs::exists(fs::symlink_status(print_folder));
  ChildStart start;
  // unshare and the shell end in exec, so the child's process is the service itself.
  start.argv = {"/usr/bin/unshare", "--mount", "--net", "--propagation", "private", "/bin/sh", "-c",
                "mount -t tmpfs bz /var/lib && mount -t tmpfs bz /opt && "
                "{ [ ! -d /run/cups ] || mount -t tmpfs bz /run/cups; } && exec \"$0\" --vurire",
                BZ_PROGRAM};
  start.environment = {"NOTIFY_SOCKET=" + socket_path.string(), "INVOCATION_ID=0123",
                       "PATH=/usr/bin:/bin"};
  start.output_fd = 2;
  start.error_fd = 2;
  auto child = start_child(start);
  ASSERT_TRUE(child.ok()) << child.error();

  EXPECT_EQ(next_message(sock.get()), "READY=1");
  EXPECT_FALSE(wait_child(*child, 0).has_value()) << "the service keeps running";
  ASSERT_EQ(::kill(child->pid, SIGTERM), 0);
  EXPECT_EQ(next_message(sock.get()), "STOPPING=1");
  const auto status = wait_child(*child, 10'000);
  if (!status) kill_child_tree(*child), wait_child(*child, -1);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(fs::exists(fs::symlink_status(print_folder)), print_folder_was_there)
      << "the service's start left the machine's folders alone";
}

TEST(ServiceUnit, PassesSystemdsVerificationWithItsQuotedPath) {
  testing::ScratchFolder scratch;
  const fs::path program = scratch / "Brisundal Duzu Vurire" / "BrisundalZuza";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/true", program);
  const fs::path unit = scratch / SERVICE_UNIT_FILE;
  std::ofstream(unit) << service_unit_text(program);
  const std::string verify = "systemd-analyze verify '" + unit.string() + "' 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  const std::string text = read_file(unit);
  EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(text.find("ExecStart=\"" + program.string() + "\" --vurire\n"), std::string::npos);
  EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);

  // The verification fails for a unit whose program is not there, so the check above can fail.
  fs::remove(program);
  EXPECT_NE(std::system(verify.c_str()), 0);
}

// A machine without CUPS: a root holding only the unit, its program and the targets every service
// is ordered against by default. The start's ordering after CUPS needs nothing there.
TEST(ServiceUnit, PassesVerificationOnAMachineWithoutCups) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "kok";
  const fs::path program = "/opt/Brisundal Duzu Vurire/BrisundalZuza";
  fs::create_directories(root / program.relative_path().parent_path());
  fs::copy_file("/bin/true", root / program.relative_path());
  const fs::path units = root / "etc/systemd/system";
  fs::create_directories(units);
  for (const char* target : {"sysinit.target", "basic.target", "shutdown.target"})
    std::ofstream(units / target) << "[Unit]\nDescription=" << target << "\n";
  const std::string text = service_unit_text(program);
  EXPECT_NE(text.find("\nAfter=network-online.target systemd-logind.service cups.service\n"),
            std::string::npos);
  const std::string verify = "systemd-analyze --root='" + root.string() +
                             "' verify /etc/systemd/system/" + SERVICE_UNIT_FILE + " 2>&1";
  std::ofstream(units / SERVICE_UNIT_FILE) << text;
  EXPECT_EQ(std::system(verify.c_str()), 0);

  // Requiring CUPS instead fails there, so the check above can fail.
  std::string requiring = text;
  requiring.insert(requiring.find('\n') + 1, "Requires=cups.service\n");
  std::ofstream(units / SERVICE_UNIT_FILE) << requiring;
  EXPECT_NE(std::system(verify.c_str()), 0);
}

class AgentStart : public ::testing::Test {
 protected:
  void program(const std::string& body) {
    std::ofstream(program_) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(program_, fs::perms(0755));
  }
  testing::ScratchFolder scratch_;
  fs::path program_ = scratch_ / "ajan";
  fs::path out_ = scratch_ / "out";
};

TEST_F(AgentStart, RunsWithTheSessionsDisplayAndNothingOfTheService) {
  program("{ printf '%s\\n' \"$@\"; env | sort; } > '" + out_.string() + ".yeni'; mv '" +
          out_.string() + ".yeni' '" + out_.string() + "'; exec sleep 60");
  ::setenv("LD_LIBRARY_PATH", "/yok", 1);
  ConsoleUser user;
  user.session_id = "c3";
  user.display = ":5";
  user.xauthority = "/run/user/1000/gdm/Xauthority";
  user.runtime_dir = "/run/user/1000";
  user.wayland_display = "wayland-0";
  user.session_bus = "unix:path=/run/user/1000/bus";
  ChildAgentStarter starter(program_);
  auto agent = starter.start(user);
  ::unsetenv("LD_LIBRARY_PATH");
  ASSERT_NE(agent, nullptr);
  for (int i = 0; i < 1000 && !fs::exists(out_); ++i) ::poll(nullptr, 0, 10);
  const std::string seen = read_file(out_);
  EXPECT_EQ(seen.substr(0, 7), "--ajan\n");
  EXPECT_NE(seen.find("DISPLAY=:5\n"), std::string::npos);
  EXPECT_NE(seen.find("XAUTHORITY=/run/user/1000/gdm/Xauthority\n"), std::string::npos);
  EXPECT_NE(seen.find("XDG_RUNTIME_DIR=/run/user/1000\n"), std::string::npos);
  EXPECT_NE(seen.find("WAYLAND_DISPLAY=wayland-0\n"), std::string::npos);
  EXPECT_NE(seen.find("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus\n"),
            std::string::npos);
  EXPECT_EQ(seen.find("LD_"), std::string::npos);
  EXPECT_TRUE(agent->running());
  agent->terminate();
  EXPECT_FALSE(agent->running());
}

TEST_F(AgentStart, AnAgentThatEndsIsSeenAsEnded) {
  program("exit 3");
  ChildAgentStarter starter(program_);
  auto agent = starter.start(ConsoleUser{});
  ASSERT_NE(agent, nullptr);
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = !agent->running();
    if (!ended) ::poll(nullptr, 0, 10);
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(ChildAgentStarter(scratch_ / "yok").start(ConsoleUser{}), nullptr);
}

}  // namespace
}  // namespace bz::vurire
