// The end-to-end tests' host program (bz-host-peer) when its state folder cannot be written, as
// when the test that owns the folder has removed it: it says so and exits 1. It used to end on an
// uncaught filesystem error (SIGABRT), which looked like a crash of the session's code.

#include "process_end.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using bz::testing::wait_end;

TEST(HostPeerState, AnUnwritableStateFolderEndsTheToolWithItsReason) {
  std::string pattern = (fs::temp_directory_path() / "bz-host-peer-state-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path work = pattern;
  const fs::path state = work / "state";
  // durum.json is a folder with something in it: the fresh state file cannot be renamed over it.
  fs::create_directories(state / "durum.json" / "kalan");
  const fs::path errors = work / "stderr.txt";

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string state_text = state.string();
  char* argv[] = {const_cast<char*>(BZ_HOST_PEER), const_cast<char*>("--state-dir"),
                  const_cast<char*>(state_text.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, BZ_HOST_PEER, &actions, nullptr, argv, environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);

  EXPECT_EQ(wait_end(pid, 30s), "exit 1");
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("the state cannot be written in " + state_text), std::string::npos) << text;
  fs::remove_all(work);
}

}  // namespace
