#pragma once
// The one-shot installation and removal modes. Each returns the process's exit code, which is its
// only result ("--toplu-kur" also writes its failure text to standard error).

#include <functional>
#include <string>
#include <string_view>

namespace bz::vurire {

// Exit codes of the modes.
inline constexpr int EXIT_NOT_DELETED = 1;      // "--vurire-kaldir": the service is not deleted
inline constexpr int EXIT_NO_RECORD = 2;        // record unreadable, or removed from the account
inline constexpr int EXIT_NO_PROGRAM = 3;       // program folder or executable copy
inline constexpr int EXIT_NO_MACHINE_DATA = 4;  // machine data folder or the record in it
inline constexpr int EXIT_NOT_CREATED = 5;      // the service cannot be created
inline constexpr int EXIT_NOT_STARTED = 6;      // the service cannot be started
inline constexpr int EXIT_ENROLMENT = 7;        // "--toplu-kur": enrolment failed

// What the enrolment by file name tells the user: an error or not, and the text.
struct EnrollmentMessage {
  bool error = false;
  std::string text;
  bool operator==(const EnrollmentMessage&) const = default;
};
using ShowMessage = std::function<void(const EnrollmentMessage&)>;

// Enrolment by the program's file name: starts this program elevated with "--toplu-kur" and the
// key, waits for it and tells the user the outcome through `show` (a message box of the
// windowed side). Start-up ends with exit code 0 afterwards, whatever the outcome.
void run_host_enrollment(std::string_view enrollment_key, const ShowMessage& show);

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
