// The information object: the machine's facts read directly, and the journal's errors of the
// last 7 days through the shared command runner (bounded output, time limit), so a journal tool
// that hangs cannot hold the request beyond the limit.

#include <chrono>

#include "ev/sistem/journal_events.h"
#include "ev/sistem/system_facts.h"
#include "ev/sistem/system_info.h"
#include "ortak/command_runner.h"

namespace bz::sistem {
namespace {

constexpr std::chrono::milliseconds TIME_LIMIT{40'000};
constexpr std::size_t OUTPUT_LIMIT = 2'000'000;

}  // namespace

std::vector<std::string> journal_argv() {
  // Critical and error priorities (0 to 3), newest first, at most 40.
  return {"journalctl", "--no-pager", "--quiet",   "--output=json", "--priority=0..3",
          "--since=-7d", "--reverse", "--lines=40"};
}

Result<Json> collect_system_info(std::vector<std::string> journal_command,
                                 std::chrono::milliseconds time_limit) {
  Json raw = read_system_facts();
  CommandSpec spec;
  spec.argv = std::move(journal_command);
  spec.time_limit = time_limit;
  spec.output_limit = OUTPUT_LIMIT;
  spec.separate_error_output = true;  // its complaints are no events
  auto run = run_command(spec);
  if (run && run->timed_out) return fail("Sistem bilgisi zamanında alınamadı.");
  // A journal that cannot be read leaves the list empty, as any failed query does.
  raw["olaylar"] = run ? journal_events(run->output) : Json::array();
  return rebuild_system_info(raw);
}

Result<Json> collect_system_info() { return collect_system_info(journal_argv(), TIME_LIMIT); }

}  // namespace bz::sistem
