#pragma once
// Programs run with their output captured: the command line of the remote command, the
// workstation lock and the system tools. Standard output and standard error share one pipe
// unless asked otherwise; each pipe is read by a reader thread of its own up to a fixed number
// of bytes, so the program never blocks on a full pipe while the caller waits for it.
//
// The time limit ends the program's whole process tree. A program that has ended while its
// background children still hold its output open answers shortly after its end all the same:
// the readers are stopped after a short grace and those children keep running with their output
// pipe closed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/console_session.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz {

// Bytes read from one output pipe at most; what the program writes after that fails.
inline constexpr std::size_t COMMAND_OUTPUT_LIMIT = 262'144;
inline constexpr std::chrono::milliseconds CONSOLE_USER_COMMAND_LIMIT{60'000};

inline constexpr std::string_view COMMAND_START_FAILED_TEXT = "Komut başlatılamadı.";
inline constexpr std::string_view COMMAND_START_AS_USER_FAILED_TEXT =
    "Komut kullanıcı olarak başlatılamadı.";

// The outcome of a program started with captured output.
struct CommandRunResult {
  // The exit code, or 128 + the signal that ended the program; nothing when the time limit
  // ended it or its status could not be read.
  std::optional<std::int32_t> exit_code;
  // Standard output and standard error as one stream (both written to one pipe, so their bytes
  // interleave as written), at most the output limit. With separate_error_output only standard
  // output.
  std::string output;
  // Standard error, only with separate_error_output; at most the output limit.
  std::string error_output;
  // Still running at the time limit, and ended.
  bool timed_out = false;
  // Ended because its cancel descriptor became readable.
  bool cancelled = false;
};

struct CommandSpec {
  std::vector<std::string> argv;  // argv[0]: a path or a name looked up in PATH
  // Entered by the child; when it cannot be, the child's HOME (see child_process.h).
  std::optional<std::filesystem::path> working_folder;
  // Run as this user, with user_environment(user) unless an environment is given.
  std::optional<ConsoleUser> as_user;
  std::optional<std::vector<std::string>> environment;  // else this process's
  std::chrono::milliseconds time_limit = CONSOLE_USER_COMMAND_LIMIT;
  std::size_t output_limit = COMMAND_OUTPUT_LIMIT;
  bool separate_error_output = false;
  // When this descriptor becomes readable (an eventfd written by whoever owns the run), the
  // program's whole tree is ended at once, as at the time limit. -1: none.
  int cancel_fd = -1;
};

// Runs the program to its end or its time limit. A failure (the pipe or the start) is
// COMMAND_START_FAILED_TEXT, or COMMAND_START_AS_USER_FAILED_TEXT when it was to run as a user.
// Blocks; run it on the blocking pool.
Result<CommandRunResult> run_command(const CommandSpec& spec);

// argv for "/bin/sh -c script": the arguments follow as $1, $2, ..., never pasted into the
// script text.
std::vector<std::string> shell_argv(std::string_view script, std::span<const std::string> args = {});

// The shell script as the console user, in the user's environment, merged output, ended after
// 60 s. Nobody signed in at the console gives NO_CONSOLE_USER_TEXT. Callers use it in the agent.
Result<CommandRunResult> run_as_console_user(std::string_view script,
                                             std::span<const std::string> args = {});

// Thread body of one output pipe: reads until the end of the data, a read error, limit bytes,
// or stop_fd becoming readable, then closes the pipe and returns what it read.
std::string child_output_reader(UniqueFd pipe, std::size_t limit, int stop_fd);

}  // namespace bz
