#include "vurire/service_body.h"

#include <system_error>
#include <thread>

namespace bz::vurire {
namespace {

// The agent the service keeps, and the console session it was started in.
struct AgentRecord {
  std::unique_ptr<AgentProcess> process;
  std::string session_id;
};

void end_agent(std::optional<AgentRecord>& agent) {
  if (!agent) return;
  agent->process->terminate();
  agent.reset();
}

// One supervision pass: keep a running agent of the current session, end one that has ended or
// belongs to another session, and start one when a session is active: a user's, or the login
// screen's, so that the computer is reachable before anyone signs in. Signing in changes the
// active session, which moves the agent to the user's.
void supervise(ServiceParts& parts, std::optional<AgentRecord>& agent) {
  std::optional<ConsoleUser> user = parts.console->active_session();
  // A login screen on Wayland (GDM's default) offers the agent no screen it can serve: at most
  // an XWayland display without the greeter's own windows.
  if (user && user->greeter && (user->wayland_session || user->display.empty())) user.reset();
  if (agent && user && agent->session_id == user->session_id && agent->process->running()) return;
  end_agent(agent);
  if (!user) return;
  if (auto process = parts.agents->start(*user))
    agent = AgentRecord{std::move(process), user->session_id};
}

}  // namespace

ServiceEnd service_run(ServiceParts& parts) {
  parts.manager->ready();

  std::error_code ignored;
  std::filesystem::remove(parts.program_folder / "BrisundalZuza.eski", ignored);

  std::thread printer;
  if (parts.hooks.printer_setup) printer = std::thread(parts.hooks.printer_setup);

  Instant next_update = parts.clock->now() + FIRST_UPDATE_CHECK;
  std::optional<AgentRecord> agent;
  ServiceEnd end = ServiceEnd::STOPPED;
  while (true) {
    if (parts.stop->wait_for(parts.cycle)) break;
    if (parts.hooks.update_check && parts.clock->now() >= next_update) {
      next_update = parts.clock->now() + UPDATE_CHECK_INTERVAL;
      if (parts.hooks.update_check()) {
        end = ServiceEnd::UPDATED;
        break;
      }
    }
    supervise(parts, agent);
  }
  end_agent(agent);
  if (end == ServiceEnd::STOPPED) parts.manager->stopping();
  // The printer set-up is short and bounded by its tools' limits; joining it keeps the process
  // from ending with a thread still running.
  if (printer.joinable()) printer.join();
  return end;
}

}  // namespace bz::vurire
