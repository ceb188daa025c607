// The command runs as "/bin/sh -c script" through the shared command runner: the folder is
// entered by the child (chdir) and never becomes part of the script, the output is one pipe for
// standard output and standard error, the time limit ends the command's whole process tree.

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "ev/komut/remote_command.h"
#include "ortak/command_runner.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz::komut {
namespace {

constexpr std::chrono::milliseconds TIME_LIMIT{60'000};

// The home folder of the program's own user: HOME, else the account's.
std::filesystem::path own_home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const auto account = account_of(::getuid())) return account->home;
  return "/";
}

}  // namespace

Result<Json> run_remote_command(const Json& request) {
  return run_remote_command(request, TIME_LIMIT);
}

Result<Json> run_remote_command(const Json& request, int cancel_fd) {
  return run_remote_command(request, TIME_LIMIT, cancel_fd);
}

Result<Json> run_remote_command(const Json& request, std::chrono::milliseconds time_limit,
                                int cancel_fd) {
  auto parsed = read_command_request(request);
  if (!parsed) return fail(parsed.error());
  const CommandRequest& r = *parsed;
  const bool elevated = r.elevation_requested && agent_mode();

  CommandSpec spec;
  spec.argv = shell_argv(shell_script(r.command));
  spec.time_limit = time_limit;
  spec.output_limit = MAX_OUTPUT_BYTES;
  spec.cancel_fd = cancel_fd;
  std::filesystem::path home = own_home();
  if (agent_mode() && !elevated) {
    auto user = console_user();
    if (!user) return fail(std::string(NO_CONSOLE_USER_TEXT));
    home = user->home;
    spec.as_user = std::move(*user);
  }
  // A folder that cannot be entered leaves the child in the user's home.
  spec.working_folder = r.folder.empty() ? home : std::filesystem::path(r.folder);

  const auto started = std::chrono::steady_clock::now();
  auto run = run_command(spec);
  if (!run) return fail(run.error());
  if (run->cancelled) return fail(std::string(TEXT_COMMAND_ENDED));
  const CommandOutcome outcome{std::move(run->output), run->exit_code, run->timed_out};
  return command_reply(r, outcome, elevated, std::chrono::steady_clock::now() - started);
}

}  // namespace bz::komut
