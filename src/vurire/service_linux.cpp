// The service under systemd: readiness and stopping through sd_notify, the stop request as
// SIGTERM read from a signalfd, the console session from logind and the agent as a child
// process in that session's display.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "ev/yazici/virtual_printer.h"
#include "ortak/child_process.h"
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

// SIGTERM (systemctl stop, shutdown) and SIGINT, blocked in every thread and read from a
// signalfd, so the request is only ever seen where the service thread waits for it.
class SignalStop final : public StopRequest {
 public:
  SignalStop() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_ = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  }

  bool wait_for(Duration wait) override {
    if (!fd_.valid()) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    if (::poll(&p, 1, static_cast<int>(ms)) <= 0) return false;
    signalfd_siginfo info{};
    return ::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info);
  }

 private:
  UniqueFd fd_;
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
