// A process that ends while its DTLS certificate is still being made ends cleanly: twelve at once,
// three rounds (before the join at exit, about two runs in five crashed or hung).

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// How the process ended: "exit N", "signal N", or "still running" after the limit (then killed).
std::string wait_end(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return "waitpid failed";
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return "still running";
    }
    std::this_thread::sleep_for(10ms);
  }
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "signal " + std::to_string(WTERMSIG(status));
}

TEST(PrepareAtExit, ProcessesThatEndDuringTheCertificateEndCleanly) {
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> children;
    for (int i = 0; i < 12; ++i) {
      char* argv[] = {const_cast<char*>(BZ_EXIT_PROBE), nullptr};
      pid_t pid = 0;
      ASSERT_EQ(::posix_spawn(&pid, BZ_EXIT_PROBE, nullptr, nullptr, argv, environ), 0);
      children.push_back(pid);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      EXPECT_EQ(wait_end(children[i], 60s), "exit 0") << "round " << round << ", process " << i;
    }
  }
}

}  // namespace
