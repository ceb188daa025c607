// The service under systemd: readiness and stopping through sd_notify, the stop request as
// SIGTERM read from a signalfd (ortak/ending_signals.h), the console session from logind and the
// agent as a child process in that session's display.

#include <systemd/sd-daemon.h>

#include <array>
#include <cstdlib>

#include "ev/yazici/virtual_printer.h"
#include "ortak/child_process.h"
#include "ortak/ending_signals.h"
#include "ortak/program_folders.h"
#include "ortak/tool_process.h"
#include "vurire/agent_launch.h"
#include "vurire/service.h"
#include "vurire/service_body.h"
#include "vurire/service_update.h"

namespace bz::vurire {
namespace {

class SystemdLink final : public ServiceManagerLink {
 public:
  void ready() override { sd_notify(0, "READY=1"); }
  void stopping() override { sd_notify(0, "STOPPING=1"); }
};

// SIGTERM (systemctl stop, shutdown) and SIGINT, only ever seen where the service thread waits.
class SignalStop final : public StopRequest {
 public:
  bool wait_for(Duration wait) override {
    return signals_.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
  }

 private:
  EndingSignals signals_;
};

std::filesystem::path own_executable() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace

void service_main(std::span<const std::string>) {
  // Before any other thread exists, so every thread inherits the blocked signals.
  SignalStop stop;
  SystemdLink manager;
  const auto console = make_logind_console_session();
  ChildAgentStarter agents(own_executable());
  SteadyClock clock;
  ServiceParts parts{
      .console = console.get(),
      .agents = &agents,
      .manager = &manager,
      .stop = &stop,
      .clock = &clock,
      .program_folder = program_folder(),
      .hooks = {.printer_setup = yazici::install_virtual_printer, .update_check = {}},
  };
  parts.hooks.update_check = service_update_hook();
  if (service_run(parts) == ServiceEnd::UPDATED) {
    // Not a clean stop: the unit's Restart=on-failure starts the new executable.
    std::exit(1);
  }
}

}  // namespace bz::vurire
