#pragma once

#include <optional>
#include <span>
#include <string>

namespace bz::app {

// The whole start-up of `main`: decides the role (decide_startup), hands over an invitation code
// from the file name, then runs the mode. Returns the process's exit code; the agent never
// returns. Runs on the main thread, before any other thread of the program exists.
int run_startup(std::span<const std::string> args,
                const std::optional<std::string>& program_file_name);

}  // namespace bz::app
