// What the application's setup starts besides its windows: the stray support executable ended
// with its children (real processes), the hardware snapshot file, the long-poll only without the
// machine service, and the main window's close rule on real device-record files.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ev/cihaz/device_record.h"
#include "ev/sistem/system_info.h"
#include "main/shell_core/acilis/app_setup_steps.h"
#include "main/shell_core/komutlar/command_dispatcher.h"
#include "main/shell_core/acilis/stray_process.h"
#include "ortak/program_folders.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

extern char** environ;

namespace bz::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::read_file;

pid_t spawn(const fs::path& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// The children of `parent` from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                   "/children");
  for (pid_t pid; in >> pid;) out.push_back(pid);
  return out;
}

// Waits for `pid` (our child, or an orphan we reap as subreaper) to end; its signal, or 0 when
// it did not end within the limit.
int ended_by(pid_t pid, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST(StraySupportProcess, EndsTheNamedExecutableWithItsChildrenAndNothingElse) {
  // Orphaned grandchildren come back to this process, so their end can be seen.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  testing::ScratchFolder scratch;
  const fs::path stray = scratch / std::string(STRAY_SUPPORT_EXE);
  const fs::path similar = scratch / (std::string(STRAY_SUPPORT_EXE) + ".eski");
  fs::copy_file("/bin/sh", stray);
  fs::copy_file("/bin/sleep", similar);

  const pid_t parent = spawn(stray, {"-c", "sleep 300 & wait"});
  const pid_t bystander = spawn(similar, {"300"});
  std::vector<pid_t> child;
  for (int i = 0; i < 500 && child.empty(); ++i) {
    child = children_of(parent);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(child.size(), 1u);

  kill_support_exe();
  EXPECT_EQ(ended_by(parent), SIGKILL);
  EXPECT_EQ(ended_by(child[0]), SIGKILL);
  EXPECT_EQ(ended_by(bystander, 200ms), 0);  // still running
  ::kill(bystander, SIGKILL);
  EXPECT_EQ(ended_by(bystander), SIGKILL);
}

TEST(HardwareSnapshot, CompactSummaryWrittenAndAMissingFolderIgnored) {
  testing::ScratchFolder scratch;
  write_hardware_snapshot(scratch / "donanim.json");
  const std::string text = read_file(scratch / "donanim.json");
  const auto parsed = parse_json(text);
  ASSERT_TRUE(parsed && parsed->is_object()) << text;
  for (const auto& [key, value] : parsed->items())
    EXPECT_TRUE(key == "acilis" || key == "bellek_mb" || key == "disk_bos_mb" ||
                key == "disk_toplam_mb" || key == "islemci")
        << key;
  EXPECT_TRUE(parsed->contains("bellek_mb"));
  EXPECT_EQ(text, dump_json(*parsed));  // compact, keys in ascending order, no line break

  write_hardware_snapshot(scratch / "yok" / "donanim.json");
  EXPECT_FALSE(fs::exists(scratch / "yok"));
}

// A shell that is only handed on.
struct NullShell final : ShellServices {
  void notify_user(const std::string&, const std::string&) override {}
  bool open_url(const std::string&) override { return false; }
  void close_window_soon(const std::string&) override {}
  Result<void> window_call(std::string_view, const std::string&) override { return {}; }
  void open_remote_view(RemoteViewRequest, Reply) override {}
  void pick_file(const std::string&, FileChosen) override {}
  bool open_folder(const fs::path&) override { return false; }
  bool show_item(const fs::path&) override { return false; }
  bool open_document(const fs::path&, std::string_view) override { return false; }
  void show_main_window() override {}
};

// Records what the setup asks of its steps; threads run at once on the caller's.
struct Recorded {
  std::vector<std::string> events;
  SetupSteps steps(bool service) {
    SetupSteps s;
    s.start_thread = [this](std::string_view, std::function<void()> body) {
      events.push_back("thread");
      body();
    };
    s.kill_support_exe = [this] { events.push_back("kill"); };
    s.write_hardware_snapshot = [this](const fs::path& path) {
      events.push_back("hardware " + path.string());
    };
    s.service_installed = [this, service] {
      events.push_back("service?");
      return service;
    };
    s.device_poll_loop = [this](ShellServices& shell) {
      events.push_back(&shell == expected_shell ? "poll" : "poll with another shell");
    };
    return s;
  }
  ShellServices* expected_shell = nullptr;
};

TEST(SetupThreads, HardwareHookOnlyWhenSetAndTheLongPollOnlyWithoutTheService) {
  using V = std::vector<std::string>;
  Recorded without_hook;
  start_early_setup_threads(without_hook.steps(false), std::nullopt);
  EXPECT_EQ(without_hook.events, (V{"thread", "kill"}));

  Recorded with_hook;
  start_early_setup_threads(with_hook.steps(false), std::string("/tmp/d.json"));
  EXPECT_EQ(with_hook.events, (V{"thread", "kill", "thread", "hardware /tmp/d.json"}));

  NullShell shell;
  Recorded no_service;
  no_service.expected_shell = &shell;
  EXPECT_TRUE(start_device_poll_unless_service(no_service.steps(false), shell));
  EXPECT_EQ(no_service.events, (V{"service?", "thread", "poll"}));

  Recorded service;
  EXPECT_FALSE(start_device_poll_unless_service(service.steps(true), shell));
  EXPECT_EQ(service.events, (V{"service?"}));
}

TEST(MainCloseRule, HidesOnlyWhileEnrolledWithUnattendedAccessOn) {
  testing::ScratchFolder scratch;
  set_folder_roots({scratch / "config", scratch / "lib", scratch / "opt"});
  fs::create_directories(scratch / "config");
  EXPECT_TRUE(main_close_proceeds());  // no record
  ASSERT_TRUE(cihaz::save_device_record({"123456789", "Ofis", "cihaz-anahtari-0123456789abcdef"}));
  EXPECT_FALSE(main_close_proceeds());
  ASSERT_TRUE(cihaz::set_device_access(false));
  EXPECT_TRUE(main_close_proceeds());
  ASSERT_TRUE(cihaz::set_device_access(true));
  EXPECT_FALSE(main_close_proceeds());
  set_folder_roots(default_folder_roots());
}

}  // namespace
}  // namespace bz::app
