#pragma once
// The agent as a child process of the service: this program with "--ajan", run as root (the
// service's own identity) in the console session's display.

#include <filesystem>
#include <string>
#include <vector>

#include "vurire/service_body.h"

namespace bz::vurire {

// The agent's whole environment: the session's DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR,
// WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS where it has them (the login screen's, before
// anyone signs in), a plain PATH and a fixed locale; nothing of the service's own (no LD_*).
std::vector<std::string> agent_environment(const ConsoleUser& user);

class ChildAgentStarter final : public AgentStarter {
 public:
  // `program` is started with the single argument "--ajan".
  explicit ChildAgentStarter(std::filesystem::path program) : program_(std::move(program)) {}
  std::unique_ptr<AgentProcess> start(const ConsoleUser& user) override;

 private:
  std::filesystem::path program_;
};

}  // namespace bz::vurire
