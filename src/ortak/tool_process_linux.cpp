#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

#include "ortak/command_runner.h"
#include "ortak/tool_process.h"
#include "ortak/utf8.h"

namespace bz {
namespace {

constexpr std::chrono::hours TOOL_LIMIT{1};
// No elevated installation runs this long; the limit only keeps a wait from being endless.
constexpr std::chrono::hours ELEVATED_LIMIT{24};
// pkexec's own exit codes: not authorised or the dialog dismissed (126), it could not ask (127).
constexpr int PKEXEC_REFUSED = 126;
constexpr int PKEXEC_FAILED = 127;

std::mutex elevation_mutex;
std::string elevation_path = "/usr/bin/pkexec";

}  // namespace

std::vector<std::string> tool_environment() {
  return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};
}

std::string elevation_tool() {
  const std::lock_guard lock(elevation_mutex);
  return elevation_path;
}

void set_elevation_tool(std::string path) {
  const std::lock_guard lock(elevation_mutex);
  elevation_path = std::move(path);
}

ToolOutcome run_tool(std::string_view program, const std::vector<std::string>& args) {
  CommandSpec spec;
  spec.argv.emplace_back(program);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.time_limit = TOOL_LIMIT;
  spec.separate_error_output = true;
  spec.environment = tool_environment();
  const auto ran = run_command(spec);
  if (!ran) return {false, ran.error()};
  return {ran->exit_code == 0, utf8::sanitize(ran->output)};
}

Result<int> run_elevated(const std::vector<std::string>& args) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return fail(std::error_code(errno, std::generic_category()).message());
  CommandSpec spec;
  spec.argv = {elevation_tool(), std::string(buffer.data(), static_cast<std::size_t>(n))};
  spec.environment = tool_environment();
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.time_limit = ELEVATED_LIMIT;
  const auto ran = run_command(spec);
  if (!ran) return fail(std::string(TEXT_ELEVATED_NOT_STARTED));
  if (!ran->exit_code) return 1;
  if (*ran->exit_code == PKEXEC_REFUSED || *ran->exit_code == PKEXEC_FAILED)
    return fail(std::string(TEXT_ELEVATION_REFUSED));
  return *ran->exit_code;
}

}  // namespace bz
