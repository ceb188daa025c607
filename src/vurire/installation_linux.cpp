// The installation and removal modes on this system: systemd, /proc, the support server,
// pkexec for the enrolment by file name.

#include <unistd.h>

#include <array>
#include <iostream>
#include <thread>

#include "ev/cihaz/api_client.h"
#include "ev/yazici/virtual_printer.h"
#include "ortak/tool_process.h"
#include "vurire/installation_steps.h"
#include "vurire/machine_files.h"

namespace bz::vurire {
namespace {

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  return path;
}

std::optional<std::string> host_name() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name.data());
}

}  // namespace

InstallSystem machine_install_system(ServiceControl& service) {
  InstallSystem system;
  system.service = &service;
  system.end_copies = end_running_copies;
  system.own_executable = own_executable;
  system.post = cihaz::api_post;
  system.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  system.install_printer = []() -> Result<void> {
    auto put = yazici::install_printer_backend();
    if (!put && put.error() == yazici::TEXT_NO_CUPS) return {};
    return put;
  };
  system.remove_printer = [] {
    (void)yazici::remove_virtual_printer();
    yazici::remove_printer_backend();
  };
  system.computer_name = host_name;
  system.errors = &std::cerr;
  return system;
}

int install_from_record_file(std::string_view record_path) {
  SystemdServiceControl service;
  InstallSystem system = machine_install_system(service);
  return install_from_record_file(record_path, system);
}

int mass_install_with_token(std::string_view token, std::string_view device_name) {
  SystemdServiceControl service;
  InstallSystem system = machine_install_system(service);
  return mass_install_with_token(token, device_name, system);
}

int remove_machine_service() {
  SystemdServiceControl service;
  InstallSystem system = machine_install_system(service);
  return remove_machine_service(system);
}

void run_host_enrollment(std::string_view enrollment_key, const ShowMessage& show) {
  show(enrollment_message(run_elevated({"--toplu-kur", std::string(enrollment_key)})));
}

}  // namespace bz::vurire
