#include "ortak/fd_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "ortak/unique_fd.h"

namespace bz {
namespace {

using namespace std::chrono_literals;

std::atomic<int> handled_signals{0};

bool wait_until(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// A thread that does one job on a pipe, whose state the test can see. SIGUSR1 runs a handler
// without SA_RESTART, so a signal sent while the thread sits in read(2) or write(2) brings the
// call back with EINTR, or with the part it had moved already. SIGPIPE is ignored, so a write to a
// pipe without reader fails with EPIPE instead of ending the test.
class PipeWorker {
 public:
  PipeWorker() {
    struct sigaction action {};
    action.sa_handler = [](int) { handled_signals.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous_usr1_);
    previous_pipe_ = ::signal(SIGPIPE, SIG_IGN);
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    // One page: a large write fills it at once and then waits for the reader.
    EXPECT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
  }
  ~PipeWorker() {
    // A failed test leaves no thread waiting on the pipe.
    read_end.reset();
    write_end.reset();
    if (thread_.joinable()) thread_.join();
    ::signal(SIGPIPE, previous_pipe_);
    ::sigaction(SIGUSR1, &previous_usr1_, nullptr);
  }

  void run(std::function<void()> job) {
    thread_ = std::thread([this, job = std::move(job)] {
      tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
      job();
      finished_ = true;
    });
  }
  bool finished() const { return finished_; }
  void join() { thread_.join(); }

  // Waits until the thread sleeps in the kernel (the job's only blocking calls are on the pipe)
  // or has finished; false after 5 s.
  bool wait_blocked() {
    return wait_until([&] { return finished_ || state() == 'S'; });
  }
  // Interrupts the thread and waits until its handler has run (or it has finished).
  bool interrupt() {
    const int before = handled_signals.load();
    ::pthread_kill(thread_.native_handle(), SIGUSR1);
    return wait_until([&] { return finished_ || handled_signals.load() != before; });
  }

  UniqueFd read_end;
  UniqueFd write_end;

 private:
  char state() const {
    if (tid_ == 0) return '?';
    std::ifstream stat("/proc/self/task/" + std::to_string(tid_.load()) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end_of_name = line.rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= line.size()
               ? '?'
               : line[end_of_name + 2];
  }

  struct sigaction previous_usr1_ {};
  sighandler_t previous_pipe_ = SIG_DFL;
  std::thread thread_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> finished_{false};
};

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 % 251);
  return text;
}

TEST(FdIoTest, WriteAllGoesOnAfterShortWritesAndInterruptions) {
  PipeWorker worker;
  const std::string data = pattern(256 * 1024);
  bool ok = false;
  std::uint64_t written = 0;
  worker.run([&] {
    ok = write_all(worker.write_end.get(), data, &written);
    worker.write_end.reset();
  });
  std::string received;
  int interruptions = 0;
  for (;;) {
    // Each signal finds the writer waiting on a full pipe: its write(2) comes back with what it
    // had moved so far, or with EINTR when that was nothing.
    ASSERT_TRUE(worker.wait_blocked());
    if (!worker.finished()) {
      ASSERT_TRUE(worker.interrupt());
      ++interruptions;
    }
    char buffer[1000];
    const ssize_t n = ::read(worker.read_end.get(), buffer, sizeof buffer);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes, in order?";
  EXPECT_GT(interruptions, 200);
}

TEST(FdIoTest, WriteAllFailsWithTheReasonAndCountsWhatWentOut) {
  PipeWorker worker;
  const std::string data = pattern(3 * 4096);
  bool ok = true;
  int error = 0;
  std::uint64_t written = 0;
  worker.run([&] {
    ok = write_all(worker.write_end.get(), data, &written);
    error = errno;
  });
  // The reader goes away while the writer waits on the full pipe.
  ASSERT_TRUE(worker.wait_blocked());
  worker.read_end.reset();
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, EPIPE);
  EXPECT_EQ(written, 4096u);
}

TEST(FdIoTest, ReadExactWaitsForEveryPieceAndRefusesAShortFile) {
  PipeWorker worker;
  const std::string data = pattern(50'000);
  std::string first(data.size() - 10, '\0');
  std::string rest(20, '\0');
  bool first_ok = false;
  bool rest_ok = true;
  worker.run([&] {
    first_ok = read_exact(worker.read_end.get(), first);
    rest_ok = read_exact(worker.read_end.get(), rest);
  });
  // Pieces of 1000 bytes, each after a signal that finds the reader waiting on the empty pipe.
  for (std::size_t at = 0; at < data.size(); at += 1000) {
    ASSERT_TRUE(worker.wait_blocked());
    ASSERT_TRUE(worker.interrupt());
    if (worker.finished()) break;  // the reader gave up early: the checks below say so
    ASSERT_TRUE(write_all(worker.write_end.get(), std::string_view(data).substr(at, 1000)));
  }
  worker.write_end.reset();
  worker.join();
  EXPECT_TRUE(first_ok);
  EXPECT_TRUE(first == data.substr(0, first.size()));
  EXPECT_FALSE(rest_ok) << "the file ended 10 bytes short of the 20 asked";
}

}  // namespace
}  // namespace bz
