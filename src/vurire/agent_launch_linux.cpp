#include "vurire/agent_launch.h"

#include "ortak/child_process.h"
#include "ortak/tool_process.h"

namespace bz::vurire {
namespace {

class ChildAgent final : public AgentProcess {
 public:
  explicit ChildAgent(Child child) : child_(std::move(child)) {}
  ~ChildAgent() override { terminate(); }

  bool running() override {
    if (ended_) return false;
    ended_ = wait_child(child_, 0).has_value();
    return !ended_;
  }

  void terminate() override {
    if (ended_) return;
    kill_child_tree(child_);
    wait_child(child_, -1);
    ended_ = true;
  }

 private:
  Child child_;
  bool ended_ = false;
};

}  // namespace

std::vector<std::string> agent_environment(const ConsoleUser& user) {
  std::vector<std::string> environment = tool_environment();
  if (!user.display.empty()) environment.push_back("DISPLAY=" + user.display);
  if (!user.xauthority.empty()) environment.push_back("XAUTHORITY=" + user.xauthority);
  if (!user.runtime_dir.empty()) environment.push_back("XDG_RUNTIME_DIR=" + user.runtime_dir);
  if (!user.wayland_display.empty()) {
    environment.push_back("WAYLAND_DISPLAY=" + user.wayland_display);
  }
  // For the agent's own programs; the agent itself reaches the bus as the user
  // (ortak/session_bus.h), since the bus refuses root.
  if (!user.session_bus.empty()) {
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + user.session_bus);
  }
  return environment;
}

std::unique_ptr<AgentProcess> ChildAgentStarter::start(const ConsoleUser& user) {
  ChildStart start;
  start.argv = {program_.string(), "--ajan"};
  start.environment = agent_environment(user);
  start.working_folder = "/";
  // The agent writes where the service does: the service manager's journal.
  start.output_fd = 1;
  start.error_fd = 2;
  auto child = start_child(start);
  if (!child) return nullptr;
  return std::make_unique<ChildAgent>(std::move(*child));
}

}  // namespace bz::vurire
