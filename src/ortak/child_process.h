#pragma once
// Starting a program as a child process of its own session, optionally as another user, and
// watching it through a pidfd.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ortak/console_session.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz {

struct ChildStart {
  // argv[0] is the program: a path, or a bare name looked up in the child's PATH.
  std::vector<std::string> argv;
  // The whole environment of the child; nothing keeps this process's own.
  std::optional<std::vector<std::string>> environment;
  // Entered by the child (chdir, with the child's own rights) before the program starts; when
  // it cannot be entered the child starts in its HOME, failing that where this process is.
  // It never becomes part of a command text.
  std::optional<std::filesystem::path> working_folder;
  // Run with this user's user id, group id and groups (all three kinds of id, for good).
  std::optional<ConsoleUser> as_user;
  // Become standard output and standard error; standard input is /dev/null.
  int output_fd = -1;
  int error_fd = -1;
};

struct Child {
  pid_t pid = -1;
  UniqueFd pidfd;  // readable once the child has ended; reap it with wait_child
};

// Starts the child. The child leads a new session and process group (its id is the child's
// pid), so everything it starts can be ended together. Fails with the system's reason when the
// program cannot be started (not found, not executable for the user, ids refused).
Result<Child> start_child(const ChildStart& start);

// The environment of a program started for the user: HOME, USER, LOGNAME, SHELL, a plain PATH,
// LANG (this process's, else C.UTF-8) and, where the session has them, DISPLAY, XAUTHORITY,
// XDG_RUNTIME_DIR, WAYLAND_DISPLAY and the session bus.
std::vector<std::string> user_environment(const ConsoleUser& user);

// Waits up to timeout_ms (negative: without limit) for the child to end and reaps it. The exit
// status as waitpid gives it, or nothing when it still runs.
std::optional<int> wait_child(Child& child, int timeout_ms);

// Ends the child's whole tree at once: its process group and every process below it (also those
// that left the group for a session of their own).
void kill_child_tree(const Child& child);

// The shell's exit code for a waitpid status: the code, or 128 + the signal that ended it.
std::int32_t exit_code_of(int status);

}  // namespace bz
