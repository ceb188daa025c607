#pragma once
// The installation and removal modes written against what they change, so that tests run them
// into a private root with a stand-in service manager. The product's system: installation_linux.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "ev/cihaz/api_client.h"
#include "ev/cihaz/device_record.h"
#include "ortak/result.h"
#include "vurire/installation.h"
#include "vurire/service_control.h"

namespace bz::vurire {

struct InstallSystem {
  ServiceControl* service = nullptr;  // borrowed
  // Ends the running copies of the installed executable except this process.
  std::function<void(const std::filesystem::path& executable, pid_t except)> end_copies;
  // The running executable's path, or the system's text.
  std::function<Result<std::filesystem::path>()> own_executable;
  // The support server.
  std::function<cihaz::ApiReply(std::string_view path, const Json& body, int timeout_s)> post;
  std::function<void(std::chrono::milliseconds)> sleep;
  // The virtual printer's CUPS backend put in place: success also on a computer without CUPS
  // (it gets no printer, and the service start says why); a backend that cannot be written where
  // CUPS is fails the installation. The printer's removal (queue and backend) is not looked at.
  std::function<Result<void>()> install_printer;
  std::function<void()> remove_printer;
  // The computer's name as the system gives it, when it has one.
  std::function<std::optional<std::string>()> computer_name;
  std::ostream* errors = nullptr;  // "--toplu-kur"'s failure lines
};

struct InstallFailure {
  int code = 0;
  std::string text;
};

// The shared installation of a device record (secured program folder, executable, renewed key,
// machine record, service unit, start). A service that ran before and is stopped for the
// reinstallation is started again when the installation fails after stopping it.
// Nothing on success.
std::optional<InstallFailure> install_machine_service(const cihaz::DeviceRecord& record,
                                                      InstallSystem& system);
int install_from_record_file(std::string_view record_path, InstallSystem& system);
int mass_install_with_token(std::string_view token, std::string_view device_name,
                            InstallSystem& system);
int remove_machine_service(InstallSystem& system);

// The device name of "--toplu-kur": trimmed; empty → the computer's name; empty → "Bilgisayar";
// control characters and < > " ' ` \ dropped, at most 60 characters.
std::string mass_install_name(std::string_view name, const std::optional<std::string>& computer);

// The message of the enrolment by file name for the elevated run's outcome.
EnrollmentMessage enrollment_message(const Result<int>& outcome);

// The product's system: systemd, /proc, the support server, real sleeps, standard error.
InstallSystem machine_install_system(ServiceControl& service);

}  // namespace bz::vurire
