#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ortak/command_runner.h"
#include "ortak/fd_io.h"
#include "ortak/random_bytes.h"
#include "ortak/unique_fd.h"
#include "ortak/utf8.h"
#include "vurire/service.h"
#include "vurire/service_control.h"
#include "vurire/service_unit.h"

namespace bz::vurire {
namespace {

constexpr std::chrono::minutes SYSTEMCTL_LIMIT{5};

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

SystemdServiceControl::SystemdServiceControl()
    : SystemdServiceControl("/etc/systemd/system", "/usr/bin/systemctl") {}

// systemctl writes its reasons to standard error, so both streams are kept: they are the text
// of a failed creation or start.
ToolOutcome SystemdServiceControl::systemctl(std::vector<std::string> args) {
  CommandSpec spec;
  spec.argv.push_back(systemctl_.string());
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.environment = tool_environment();
  spec.time_limit = SYSTEMCTL_LIMIT;
  const auto ran = run_command(spec);
  if (!ran) return {false, ran.error()};
  return {ran->exit_code == 0, utf8::sanitize(ran->output)};
}

bool SystemdServiceControl::installed() {
  struct stat info {};
  return ::lstat((unit_folder_ / SERVICE_UNIT_FILE).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SystemdServiceControl::running() {
  return systemctl({"is-active", "--quiet", SERVICE_UNIT_FILE}).ok;
}

void SystemdServiceControl::stop() { (void)systemctl({"stop", SERVICE_UNIT_FILE}); }

ToolOutcome SystemdServiceControl::start() { return systemctl({"start", SERVICE_UNIT_FILE}); }

// A new file of its own name beside the unit, then renamed over it: the unit is never
// half-written, and a link planted at the temporary name is never followed.
Result<void> SystemdServiceControl::write_unit(const std::string& unit_text) {
  UniqueFd folder(::open(unit_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return fail(system_text(errno));
  const std::string temporary = std::string(".") + SERVICE_UNIT_FILE + "." + random_hex(8);
  UniqueFd file(::openat(folder.get(), temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) return fail(system_text(errno));
  const auto drop = [&](int error) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return fail(system_text(error));
  };
  if (!write_all(file.get(), unit_text)) return drop(errno);
  if (::fchmod(file.get(), 0644) != 0 || ::fsync(file.get()) != 0) return drop(errno);
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), SERVICE_UNIT_FILE) != 0)
    return drop(errno);
  return {};
}

Result<void> SystemdServiceControl::create(const std::string& unit_text) {
  if (auto written = write_unit(unit_text); !written) return written;
  (void)systemctl({"daemon-reload"});
  const ToolOutcome enabled = systemctl({"enable", SERVICE_UNIT_FILE});
  if (!enabled.ok) return fail(enabled.text);
  return {};
}

void SystemdServiceControl::reconfigure(const std::string& unit_text) {
  (void)write_unit(unit_text);
  (void)systemctl({"daemon-reload"});
}

bool SystemdServiceControl::remove() {
  (void)systemctl({"disable", SERVICE_UNIT_FILE});
  const bool removed = ::unlink((unit_folder_ / SERVICE_UNIT_FILE).c_str()) == 0;
  (void)systemctl({"daemon-reload"});
  return removed;
}

bool service_installed() { return SystemdServiceControl().installed(); }

}  // namespace bz::vurire
