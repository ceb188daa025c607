#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ev/guncelle/version_probe.h"
#include "ortak/command_runner.h"

extern char** environ;

namespace bz::guncelle {

void answer_version_probe(std::string_view version) {
  if (!std::getenv(VERSION_PROBE_VARIABLE)) return;
  std::fwrite(version.data(), 1, version.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

Result<void> trial_start(const std::filesystem::path& executable, std::string_view version) {
  std::vector<std::string> environment;
  const std::string setting = std::string(VERSION_PROBE_VARIABLE) + "=1";
  for (char** entry = environ; entry && *entry; ++entry)
    if (!std::string_view(*entry).starts_with(std::string(VERSION_PROBE_VARIABLE) + "="))
      environment.emplace_back(*entry);
  environment.push_back(setting);

  CommandSpec spec;
  spec.argv = {executable.string()};
  spec.environment = std::move(environment);
  spec.time_limit = TRIAL_START_LIMIT;
  spec.output_limit = 4096;
  spec.separate_error_output = true;
  const auto run = run_command(spec);
  if (!run) return fail(run.error());
  if (run->timed_out) return fail("yeni program zamanında yanıt vermedi");
  if (run->exit_code != 0)
    return fail("yeni program " + std::to_string(run->exit_code.value_or(-1)) + " koduyla bitti");
  if (run->output != std::string(version) + "\n")
    return fail("yeni program başka bir sürüm bildirdi");
  return {};
}

}  // namespace bz::guncelle
