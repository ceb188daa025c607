#pragma once
// A made-up person signed in at the console, for tests of the agent (root) reaching that
// person's session: an account added to a private copy of the user database (a mount namespace
// of the test process's own, so the machine's is never touched; the session's programs, such
// as dbus-daemon, look their user up), a home and a runtime folder of 0700 that belong to the
// account, and the session's programs started as the account, the way a desktop's user manager
// starts them. Needs root; `skip_reason()` says why not otherwise.
//
// Call `SessionUser::prepare()` once before any thread exists (SetUpTestSuite): a process with
// threads cannot enter a mount namespace of its own.

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ortak/child_process.h"
#include "ortak/console_session.h"
#include "scratch_folder.h"

namespace bz::testing {

class SessionUser final {
 public:
  static constexpr uid_t UID = 4242;
  static constexpr gid_t GID = 4242;
  static constexpr const char* NAME = "bzsinama";

  // Enters the private mount namespace and adds the account; "" when ready, else the reason.
  static std::string prepare() {
    if (::geteuid() != 0) return "acting as another user needs root";
    if (::getpwuid(UID)) return "the machine's user database already has uid 4242";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "no private mount namespace here (unshare or mount refused)";
    }
    static ScratchFolder database;
    auto copy_with = [](const char* original, const std::filesystem::path& copy,
                        const std::string& line) {
      std::ifstream in(original);
      std::ofstream out(copy);
      out << in.rdbuf() << line << '\n';
      return out.good() && ::mount(copy.c_str(), original, nullptr, MS_BIND, nullptr) == 0;
    };
    const std::string home = "/nonexistent";
    if (!copy_with("/etc/passwd", database / "passwd",
                   std::string(NAME) + ":x:4242:4242:Sinama:" + home + ":/bin/sh") ||
        !copy_with("/etc/group", database / "group", std::string(NAME) + ":x:4242:")) {
      return "the user database could not be replaced in the private namespace";
    }
    return {};
  }

  SessionUser() {
    ::chmod(scratch_.path().c_str(), 0755);  // the user passes through to its folders
    for (const auto* name : {"home", "run"}) {
      std::filesystem::create_directories(scratch_ / name);
      ::chown((scratch_ / name).c_str(), UID, GID);
      ::chmod((scratch_ / name).c_str(), 0700);
    }
    user_.uid = UID;
    user_.gid = GID;
    user_.groups = {GID};
    user_.name = NAME;
    user_.home = scratch_ / "home";
    user_.shell = "/bin/sh";
    user_.session_id = "c9";
    user_.runtime_dir = (scratch_ / "run").string();
  }
  ~SessionUser() {
    for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) {
      kill_child_tree(*it);
      wait_child(*it, -1);
    }
  }
  SessionUser(const SessionUser&) = delete;
  SessionUser& operator=(const SessionUser&) = delete;

  const ConsoleUser& user() const { return user_; }
  ConsoleUser& user() { return user_; }
  const std::filesystem::path& folder() const { return scratch_.path(); }
  std::filesystem::path run() const { return scratch_ / "run"; }

  // Starts a program of the session as the user (its environment: user_environment plus
  // `extra`), its output into LOG_NAME.log here; false when it could not start.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {}) {
    ChildStart start;
    start.argv = argv;
    auto env = user_environment(user_);
    env.insert(env.end(), extra.begin(), extra.end());
    start.environment = env;
    start.working_folder = user_.home;
    start.as_user = user_;
    const auto log = scratch_ / (std::filesystem::path(argv[0]).filename().string() + ".log");
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    start.output_fd = fd;
    start.error_fd = fd;
    auto child = start_child(start);
    ::close(fd);
    if (!child) return false;
    programs_.push_back(std::move(*child));
    return true;
  }

  // Runs a program as the user to its end; its exit status is 0.
  bool run_to_end(const std::vector<std::string>& argv) {
    ChildStart start;
    start.argv = argv;
    start.environment = user_environment(user_);
    start.working_folder = user_.home;
    start.as_user = user_;
    const auto log = scratch_ / "commands.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    start.output_fd = fd;
    start.error_fd = fd;
    auto child = start_child(start);
    ::close(fd);
    if (!child) return false;
    const auto status = wait_child(*child, 30000);
    if (!status) {
      kill_child_tree(*child);
      wait_child(*child, -1);
      return false;
    }
    return *status == 0;
  }

  // Waits, within `limit`, until `path` is a socket.
  static bool wait_for_socket(const std::filesystem::path& path,
                              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The logs of the session's programs, for a failure's message.
  std::string logs() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      all += "--- " + entry.path().filename().string() + "\n";
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

 private:
  ScratchFolder scratch_;
  ConsoleUser user_;
  std::vector<Child> programs_;
};

}  // namespace bz::testing
