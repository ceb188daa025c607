#pragma once
// Which role this process plays: chosen once at start-up from the program's own file name and the
// first argument, and fixed for the life of the process.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bz::app {

enum class StartupMode {
  WINDOWED_APPLICATION,  // no or any other first argument
  HOST_ENROLLMENT,       // no argument, and an enrolment key in the file name
  SERVICE,               // "--vurire"
  AGENT,                 // "--ajan"
  MASS_INSTALL,          // "--toplu-kur" [token [device name]]
  INSTALL_FROM_RECORD,   // "--vurire-kur" [record file]
  REMOVE_SERVICE,        // "--vurire-kaldir"
  BLANKING_SELF_TEST,    // "--karart-sinama" [report file]
};

inline constexpr std::size_t ENROLLMENT_KEY_MIN_CHARS = 20;
inline constexpr std::size_t ENROLLMENT_KEY_MAX_CHARS = 100;
inline constexpr std::string_view BLANKING_REPORT_DEFAULT = "karart-sinama.json";

struct StartupDecision {
  StartupMode mode = StartupMode::WINDOWED_APPLICATION;
  // What the mode's entry point gets: "--toplu-kur" token and device name, "--vurire-kur" record
  // path, "--karart-sinama" report path; missing ones are empty (the report path has a default).
  // Empty for the other modes; the windowed application reads the whole argument list itself.
  std::vector<std::string> mode_args;
  // Present exactly for HOST_ENROLLMENT.
  std::optional<std::string> enrollment_key;
  // The invitation code in the file name; never present for HOST_ENROLLMENT, which ends the
  // process before an invitation could be used.
  std::optional<std::string> invitation_code;

  bool operator==(const StartupDecision&) const = default;
};

// The enrolment key after the first "Host_" in the program file name: its run of key characters,
// when that is 20 to 100 characters long.
std::optional<std::string> enrollment_key_from_file_name(std::string_view file_name);

// Pure. `args` is the argument list, element 0 the program as started; `program_file_name` is the
// last component of the running executable's path, or nothing when it is not known (both
// file-name tests are then skipped). Order: enrolment by file name (only without arguments), the
// invitation code from the file name, the first argument matched byte for byte against the whole
// mode options, otherwise the windowed application.
StartupDecision decide_startup(std::span<const std::string> args,
                               const std::optional<std::string>& program_file_name);

}  // namespace bz::app
