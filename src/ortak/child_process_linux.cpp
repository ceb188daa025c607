#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>

#include "ortak/child_process.h"

namespace bz {
namespace {

std::string env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& item : env) {
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
      return item.substr(name.size() + 1);
    }
  }
  return {};
}

std::vector<std::string> own_environment() {
  std::vector<std::string> env;
  for (char** item = environ; item && *item; ++item) env.emplace_back(*item);
  return env;
}

// The program's path, found in the child's PATH when argv[0] is a bare name. Done before the
// fork, where searching may allocate.
std::optional<std::string> find_program(const std::string& name, const std::string& path_list) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  std::string_view rest = path_list;
  if (rest.empty()) rest = "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 0111) != 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Only async-signal-safe calls from here on: the parent may have other threads, whose locks
// the child inherits in whatever state they were.
[[noreturn]] void child_fail(int report_fd, int error) {
  ssize_t ignored = ::write(report_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void run_child(const ChildStart& start, const char* program, char* const* argv,
                            char* const* envp, const char* home, int report_fd) {
  // A fresh signal state: ignored signals (SIGPIPE above all) would stay ignored across exec.
  sigset_t all;
  sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &plain, nullptr);
  }
  if (::setsid() < 0) child_fail(report_fd, errno);

  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0) child_fail(report_fd, errno);
  if (::dup2(null_fd, 0) < 0) child_fail(report_fd, errno);
  if (::dup2(start.output_fd, 1) < 0) child_fail(report_fd, errno);
  if (::dup2(start.error_fd, 2) < 0) child_fail(report_fd, errno);
  // Nothing else of this process leaks into the program (descriptors other threads opened
  // without O_CLOEXEC included); the report pipe is close-on-exec already.
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);

  if (start.as_user) {
    const ConsoleUser& user = *start.as_user;
    if (::syscall(SYS_setgroups, user.groups.size(), user.groups.data()) != 0) {
      child_fail(report_fd, errno);
    }
    if (::setresgid(user.gid, user.gid, user.gid) != 0) child_fail(report_fd, errno);
    if (::setresuid(user.uid, user.uid, user.uid) != 0) child_fail(report_fd, errno);
  }
  if (start.working_folder) {
    if (::chdir(start.working_folder->c_str()) != 0 && home && home[0] == '/') {
      if (::chdir(home) != 0) {
        // stays where this process is
      }
    }
  }
  ::execve(program, argv, envp);
  child_fail(report_fd, errno);
}

}  // namespace

std::vector<std::string> user_environment(const ConsoleUser& user) {
  std::vector<std::string> env = {
      "HOME=" + user.home.string(),
      "USER=" + user.name,
      "LOGNAME=" + user.name,
      "SHELL=" + (user.shell.empty() ? std::string("/bin/sh") : user.shell),
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
  const char* lang = std::getenv("LANG");
  env.push_back(std::string("LANG=") + (lang && *lang ? lang : "C.UTF-8"));
  if (!user.display.empty()) env.push_back("DISPLAY=" + user.display);
  if (!user.xauthority.empty()) env.push_back("XAUTHORITY=" + user.xauthority);
  if (!user.runtime_dir.empty()) {
    env.push_back("XDG_RUNTIME_DIR=" + user.runtime_dir);
    if (!user.wayland_display.empty()) env.push_back("WAYLAND_DISPLAY=" + user.wayland_display);
    struct stat info {};
    const std::string bus = user.runtime_dir + "/bus";
    if (!user.session_bus.empty()) {
      env.push_back("DBUS_SESSION_BUS_ADDRESS=" + user.session_bus);
    } else if (::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);
    }
  }
  return env;
}

Result<Child> start_child(const ChildStart& start) {
  if (start.argv.empty()) return fail(std::strerror(EINVAL));
  std::vector<std::string> env = start.environment ? *start.environment : own_environment();
  const auto program = find_program(start.argv[0], env_value(env, "PATH"));
  if (!program) return fail(std::strerror(ENOENT));
  std::vector<std::string> argv_texts = start.argv;
  const auto argv = pointers(argv_texts);
  const auto envp = pointers(env);
  const std::string home = env_value(env, "HOME");

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  UniqueFd report_read(report[0]), report_write(report[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return fail(std::strerror(errno));
  if (pid == 0) {
    run_child(start, program->c_str(), argv.data(), envp.data(), home.c_str(),
              report_write.get());
  }
  report_write.reset();

  Child child;
  child.pid = pid;
  // The pid cannot be reused before this process reaps it, so the pidfd names this child.
  child.pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  int error = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {  // the child reported why it could not start the program, and has ended
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(std::strerror(error));
  }
  if (!child.pidfd.valid()) {  // cannot watch it: do not leave it running unobserved
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(std::strerror(errno));
  }
  return child;
}

std::optional<int> wait_child(Child& child, int timeout_ms) {
  if (child.pid <= 0) return std::nullopt;
  pollfd item{child.pidfd.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&item, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return std::nullopt;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(child.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != child.pid) return std::nullopt;
  child.pid = -1;
  child.pidfd.reset();
  return status;
}

namespace {

// Parent of every process, read from /proc/<pid>/stat (the field after the command name,
// which itself may hold blanks and parentheses).
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> children;
  DIR* dir = ::opendir("/proc");
  if (!dir) return children;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return children;
}

}  // namespace

void kill_child_tree(const Child& child) {
  if (child.pid <= 0) return;
  // Stop the group first so nobody forks on while the tree is read; then collect everything
  // below the child (including processes that left for a session of their own) and end it all.
  ::kill(-child.pid, SIGSTOP);
  const auto children = children_by_parent();
  std::vector<pid_t> tree{child.pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  ::kill(-child.pid, SIGKILL);
  for (const pid_t pid : tree) ::kill(pid, SIGKILL);
}

std::int32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace bz
