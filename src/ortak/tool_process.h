#pragma once
// The system tools the privileged modes run (service control, the autostart and printer tools)
// and the elevated start of this same program for the installation modes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/result.h"

namespace bz {

struct ToolOutcome {
  bool ok = false;   // started and ended with exit code 0
  std::string text;  // standard output as UTF-8 (invalid bytes replaced), or the failure's text
};

// Runs `program` (an absolute path; a bare name is looked up in the plain PATH below) with each
// argument passed as one argument, no standard input, standard output captured and standard
// error dropped, and waits for it. The tool gets a clean environment (TOOL_ENVIRONMENT): nothing
// of this process's, so no LD_* or locale of whoever started a privileged mode reaches a tool
// run as root. The wait is long (an hour) but not endless: a tool that hangs does not hold its
// caller forever.
ToolOutcome run_tool(std::string_view program, const std::vector<std::string>& args);

// The whole environment of a tool: a plain PATH and a fixed locale, so tools' output reads the
// same everywhere.
std::vector<std::string> tool_environment();

inline constexpr std::string_view TEXT_ELEVATION_REFUSED = "Y\u00f6netici izni verilmedi.";
inline constexpr std::string_view TEXT_ELEVATED_NOT_STARTED = "Kurulum ba\u015flat\u0131lamad\u0131.";

// The elevation tool, "/usr/bin/pkexec" unless replaced. Tests put a stand-in in its place;
// thread-safe.
std::string elevation_tool();
void set_elevation_tool(std::string path);

// Starts this program as root through the elevation tool (pkexec, by its absolute path and with
// tool_environment()) with the arguments, waits without a time limit and
// gives its exit code (1 when it cannot be read). TEXT_ELEVATION_REFUSED when the user refused or
// could not be asked (pkexec's 126 and 127), TEXT_ELEVATED_NOT_STARTED when pkexec could not be
// started, the system's text when the program's own path is unknown.
Result<int> run_elevated(const std::vector<std::string>& args);

}  // namespace bz
