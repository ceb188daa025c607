#pragma once
// The bodies of the main window's service commands: install the service from this user's
// device record, remove it, and tell its state. Blocking: the command bridge runs them on the
// blocking pool. The installation and removal run this program elevated in its installation
// modes and turn the exit code into a sentence.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ortak/json.h"
#include "ortak/result.h"
#include "vurire/service_control.h"

namespace bz::vurire {

struct ServiceCommandSystem {
  // Runs this program elevated with the arguments: its exit code, or the refusal's text.
  std::function<Result<int>(const std::vector<std::string>&)> elevate;
  ServiceControl* service = nullptr;        // borrowed
  std::filesystem::path temp_folder;        // where the record is handed over
  std::filesystem::path agent_status_file;  // the agent's "vurire-durum.json"
};

// pkexec, systemd, the user's temporary folder and the agent status file of the machine.
ServiceCommandSystem machine_service_command_system(ServiceControl& service);

// {"tamam": true}, or the failure text. On success the user's own device record is removed,
// since the service's agent keeps the computer reachable from now on.
Result<Json> install_service(const ServiceCommandSystem& system);
// null, or the failure text.
Result<Json> uninstall_service(const ServiceCommandSystem& system);
// {"calisiyor", "durum", "kurulu"}; never fails.
Json service_status(const ServiceCommandSystem& system);

// The sentence for an installer's exit code other than 0.
std::string install_exit_text(int code);

}  // namespace bz::vurire
