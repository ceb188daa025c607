#pragma once
// The Wayland tests' child processes: the native test window (or another helper program) with
// its report lines gathered by a reader thread, and the wait on a condition they share.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bz::wayland_testing {

using namespace std::chrono_literals;

inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The test window (or another helper: its program and arguments) as a child process, its report
// lines gathered by a reader thread.
class TestWindow {
 public:
  explicit TestWindow(std::vector<std::string> command = {BZ_TEST_WINDOW}) {
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      setenv("QT_QPA_PLATFORM", "wayland", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      FILE* in = fdopen(fd, "r");
      char line[512];
      while (in && std::fgets(line, sizeof line, in)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(text));
      }
      if (in) std::fclose(in);
    });
  }
  ~TestWindow() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  // The first line from `from` on that starts with `prefix`, within a limit.
  std::optional<std::string> line_starting(const std::string& prefix, std::size_t from = 0,
                                           std::chrono::milliseconds limit = 15s) {
    std::optional<std::string> found;
    wait_for(
        [&] {
          std::lock_guard lock(mutex_);
          for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].rfind(prefix, 0) == 0) {
              found = lines_[i];
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::vector<std::string> lines_from(std::size_t from) {
    std::lock_guard lock(mutex_);
    return {lines_.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines_.size())),
            lines_.end()};
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace bz::wayland_testing
