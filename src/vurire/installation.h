#pragma once
// The one-shot installation and removal modes. Each returns the process's exit code; their
// failure texts go to standard error.

#include <string_view>

namespace bz::vurire {

// Enrolment by the program's file name: starts this program elevated with "--toplu-kur" and the
// key, waits for it and tells the user the outcome in a message box. Start-up ends with exit code 0
// afterwards, whatever the outcome.
void run_host_enrollment(std::string_view enrollment_key);

// "--toplu-kur": registers this computer with the support server and installs the service.
// Either text may be empty. Returns 0 on success, 2 to 7 on failure.
int mass_install_with_token(std::string_view token, std::string_view device_name);

// "--vurire-kur": installs the service from a device-record file (the path may be empty).
// Returns 0 on success, 2 to 6 on failure.
int install_from_record_file(std::string_view record_path);

// "--vurire-kaldir": removes the service, its files and this computer's enrolment. Returns 0 when
// the service could be deleted, else 1.
int remove_machine_service();

}  // namespace bz::vurire
