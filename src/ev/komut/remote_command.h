#pragma once
// The technician's command line: one command per request, run in a fresh shell, answered with
// its output, exit code, the folder it ended in, its duration and three flags. The folder carries
// over from one command to the next only because the reply reports it and the page sends it back.
//
// Who runs it: in the agent the console user, unless the request asks for "yonetici" (then the
// agent's own identity); in the windowed application this program's own user, whatever
// "yonetici" says.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::komut {

// The reply object (without "t" and "id"), or the failure text of a "hata" reply. Blocks up to
// about 60 s; run it on the blocking pool.
Result<Json> run_remote_command(const Json& request);

// ---- Pieces exposed for the tests and the Windows backend ----

inline constexpr std::string_view FOLDER_MARKER = "__BZ_KLASOR__=";
inline constexpr std::size_t MAX_COMMAND_CHARS = 4000;
inline constexpr std::size_t MAX_FOLDER_CHARS = 400;
inline constexpr std::size_t MAX_OUTPUT_BYTES = 262'144;

struct CommandRequest {
  std::string command;  // trimmed, 1 to 4000 characters
  std::string folder;   // trimmed, at most 400 characters; "" means the user's home
  bool elevation_requested = false;
};

// Reads and checks the request: "Komut boş ya da çok uzun." or "Geçersiz klasör.".
Result<CommandRequest> read_command_request(const Json& request);

// The script run by /bin/sh: the command, then a line that prints the marker and the folder the
// command ended in. The folder to start in is never part of it.
std::string shell_script(std::string_view command);

// The PowerShell script of the Windows backend: the six lines, with the folder in a literal.
std::string powershell_script(const CommandRequest& request);

struct CommandOutcome {
  std::string output;  // raw bytes, stdout and stderr
  std::optional<std::int32_t> exit_code;
  bool timed_out = false;
};

// The reply object from what the run gave.
Json command_reply(const CommandRequest& request, const CommandOutcome& outcome, bool elevated,
                   std::chrono::nanoseconds duration);

inline constexpr std::string_view TEXT_COMMAND_ENDED = "Komut, bağlantı sona erdiği için durduruldu.";

// run_remote_command with another time limit (tests) and a cancel descriptor: when `cancel_fd`
// becomes readable the command's whole process tree is ended and the failure is
// TEXT_COMMAND_ENDED (the connection it ran for has gone; nobody reads the reply).
Result<Json> run_remote_command(const Json& request, std::chrono::milliseconds time_limit,
                                int cancel_fd = -1);

// The usual time limit, with a cancel descriptor.
Result<Json> run_remote_command(const Json& request, int cancel_fd);

}  // namespace bz::komut
