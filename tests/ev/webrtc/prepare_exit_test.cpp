// Processes that end while their DTLS certificate may still be being made end cleanly. Each child
// returns from main at a different moment of the preparation (0 to 1.1 s after starting it);
// when OpenSSL's own exit clean-up was registered by the preparation thread, after the join, the
// children that ended mid-key crashed in OpenSSL's random generator.

#include "process_end.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

using bz::testing::wait_end;

TEST(PrepareAtExit, ProcessesThatEndDuringTheCertificateEndCleanly) {
  std::vector<pid_t> children;
  std::vector<std::string> delays;
  for (int ms = 0; ms <= 1100; ms += 100) delays.push_back(std::to_string(ms));
  for (const std::string& delay : delays) {
    char* argv[] = {const_cast<char*>(BZ_EXIT_PROBE), const_cast<char*>(delay.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, BZ_EXIT_PROBE, nullptr, nullptr, argv, environ), 0);
    children.push_back(pid);
  }
  // Every child waits for the preparation at exit, however early it returns, so all of them end
  // at about the same time: one limit for all, counted from their start. Twelve at once took
  // 20-26 s each under the sanitizers on a machine loaded to 50 runnable tasks on 8 cores, and
  // more than 60 s during a full parallel test run; the limit only tells a hang from that.
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        deadline - std::chrono::steady_clock::now());
    EXPECT_EQ(wait_end(children[i], std::max(left, std::chrono::seconds(1))), "exit 0")
        << "ended after " << delays[i] << " ms";
  }
}

}  // namespace
