#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ortak/child_process.h"
#include "ortak/command_runner.h"

namespace bz {
namespace {

using Clock = std::chrono::steady_clock;

// How long the readers go on after the program ended: enough to drain what it wrote last,
// short enough that background children holding the pipe do not hold the answer.
constexpr auto READER_GRACE = std::chrono::milliseconds(1500);
// How long a killed tree gets to go away before the result is given without it.
constexpr int KILL_WAIT_MS = 5000;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// One reader thread per pipe; joined on every path.
class PipeReader final {
 public:
  PipeReader(UniqueFd pipe, std::size_t limit, int stop_fd)
      : thread_([this, fd = pipe.release(), limit, stop_fd]() mutable {
          std::string bytes;
          try {
            bytes = child_output_reader(UniqueFd(fd), limit, stop_fd);
          } catch (...) {
            bytes.clear();  // a reader that broke gives no output
          }
          const std::lock_guard lock(mutex_);
          bytes_ = std::move(bytes);
          done_ = true;
          done_changed_.notify_all();
        }) {}
  ~PipeReader() {
    if (thread_.joinable()) thread_.join();
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Whether the reader reached its end by itself before the time.
  bool wait_until(Clock::time_point time) {
    std::unique_lock lock(mutex_);
    return done_changed_.wait_until(lock, time, [this] { return done_; });
  }

  // Joins the reader (which must be finishing: done, or told to stop) and gives its bytes.
  std::string take() {
    if (thread_.joinable()) thread_.join();
    return std::move(bytes_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::string bytes_;
  std::thread thread_;  // last: starts once the members above exist
};

enum class Ending { exited, time_limit, cancelled };

// Waits until the child has ended (not reaped yet), the deadline has passed or cancel_fd has
// become readable.
Ending wait_for_end(const Child& child, Clock::time_point deadline, int cancel_fd) {
  for (;;) {
    pollfd items[2] = {{child.pidfd.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    const int ready = ::poll(items, cancel_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Ending::time_limit;  // cannot watch it: end it as at the limit
    if (items[0].revents != 0) return Ending::exited;
    if (cancel_fd >= 0 && items[1].revents != 0) return Ending::cancelled;
    if (Clock::now() >= deadline) return Ending::time_limit;
  }
}

struct Pipe {
  UniqueFd read, write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

std::string child_output_reader(UniqueFd pipe, std::size_t limit, int stop_fd) {
  std::string bytes;
  char buffer[16384];
  bool stopping = false;
  while (bytes.size() < limit) {
    pollfd items[2] = {{pipe.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // Once told to stop, only what is already in the pipe is taken.
    const int ready = ::poll(items, stop_fd >= 0 && !stopping ? 2 : 1, stopping ? 0 : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!stopping && (items[1].revents & POLLIN)) {
      stopping = true;
      continue;
    }
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t n = ::read(pipe.get(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  pipe.reset();  // later writes of the program fail instead of filling a pipe nobody reads
  return bytes;
}

std::vector<std::string> shell_argv(std::string_view script, std::span<const std::string> args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", std::string(script), "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Result<CommandRunResult> run_command(const CommandSpec& spec) {
  const std::string start_failed(spec.as_user ? COMMAND_START_AS_USER_FAILED_TEXT
                                              : COMMAND_START_FAILED_TEXT);
  auto output = make_pipe();
  auto error = spec.separate_error_output ? make_pipe() : std::optional<Pipe>();
  if (!output || (spec.separate_error_output && !error)) {
    return fail(std::string(COMMAND_START_FAILED_TEXT));
  }
  const UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop.valid()) return fail(std::string(COMMAND_START_FAILED_TEXT));

  ChildStart start;
  start.argv = spec.argv;
  start.working_folder = spec.working_folder;
  start.as_user = spec.as_user;
  start.environment = spec.environment;
  if (spec.as_user && !start.environment) start.environment = user_environment(*spec.as_user);
  start.output_fd = output->write.get();
  start.error_fd = error ? error->write.get() : output->write.get();

  const auto began = Clock::now();
  auto child = start_child(start);
  // The write ends belong to the child now; holding them here would keep the readers waiting.
  output->write.reset();
  if (error) error->write.reset();
  if (!child) return fail(start_failed);

  CommandRunResult result;
  std::optional<PipeReader> output_reader, error_reader;
  output_reader.emplace(std::move(output->read), spec.output_limit, stop.get());
  if (error) error_reader.emplace(std::move(error->read), spec.output_limit, stop.get());

  const auto deadline = began + spec.time_limit;
  const Ending ending = wait_for_end(*child, deadline, spec.cancel_fd);
  std::optional<int> status;
  if (ending == Ending::exited) status = wait_child(*child, 0);
  if (status) {
    result.exit_code = exit_code_of(*status);
  } else {
    kill_child_tree(*child);
    result.cancelled = ending == Ending::cancelled;
    result.timed_out = !result.cancelled;
    wait_child(*child, KILL_WAIT_MS);
  }

  // Readers finish at the end of the data. Children that outlive the program and keep the pipe
  // open would hold them forever: after the grace they are told to stop.
  const auto grace_end = Clock::now() + READER_GRACE;
  const bool drained = output_reader->wait_until(grace_end) &&
                       (!error_reader || error_reader->wait_until(grace_end));
  if (!drained) {
    const std::uint64_t one = 1;
    const ssize_t ignored = ::write(stop.get(), &one, sizeof one);
    (void)ignored;
  }
  result.output = output_reader->take();
  if (error_reader) result.error_output = error_reader->take();
  return result;
}

Result<CommandRunResult> run_as_console_user(std::string_view script,
                                             std::span<const std::string> args) {
  auto user = console_user();
  if (!user) return fail(std::string(NO_CONSOLE_USER_TEXT));
  CommandSpec spec;
  spec.argv = shell_argv(script, args);
  spec.as_user = std::move(user);
  spec.time_limit = CONSOLE_USER_COMMAND_LIMIT;
  return run_command(spec);
}

}  // namespace bz
