#pragma once
// Debian's Chromium for the file channel benchmark: tools/technician/datachannel_bench.mjs run by
// Node.js as a child, one JSON command a line on its stdin and one JSON answer a line on its
// stdout. Every answer is awaited with a limit; the child is ended by its process id.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "ortak/json.h"

namespace bz::bench {

class ChromiumPages final {
 public:
  explicit ChromiumPages(const std::string& script) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~ChromiumPages() {
    if (in_ >= 0) {
      const std::string bye = "{\"komut\":\"bitir\"}\n";
      (void)!::write(in_, bye.data(), bye.size());
      ::close(in_);
    }
    // The script ends its browser and itself; it is killed if it has not within 10 s.
    int status = 0;
    for (int i = 0; i < 1000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10'000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ChromiumPages(const ChromiumPages&) = delete;
  ChromiumPages& operator=(const ChromiumPages&) = delete;

  // Sends one command and returns its answer; throws on the script's "hata", a dead child or no
  // answer within `limit`.
  Json call(const Json& command, std::chrono::seconds limit = std::chrono::seconds(180)) {
    const std::string line = dump_json(command) + "\n";
    for (std::size_t at = 0; at < line.size();) {
      const ssize_t n = ::write(in_, line.data() + at, line.size() - at);
      if (n <= 0) throw std::runtime_error("Chromium script is gone");
      at += static_cast<std::size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        const Json answer = Json::parse(buffer_.substr(0, newline));
        buffer_.erase(0, newline + 1);
        if (answer.contains("hata")) {
          throw std::runtime_error("Chromium: " + answer.at("hata").get<std::string>());
        }
        return answer;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("no answer from Chromium");
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("Chromium script ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace bz::bench
