#include "main/role/startup_decision.h"

#include <array>
#include <utility>

#include "main/role/file_name_code.h"
#include "main/role/invitation.h"

namespace bz::app {
namespace {

struct ModeOption {
  std::string_view option;
  StartupMode mode;
};

constexpr std::array<ModeOption, 6> MODE_OPTIONS{{
    {"--vurire", StartupMode::SERVICE},
    {"--ajan", StartupMode::AGENT},
    {"--toplu-kur", StartupMode::MASS_INSTALL},
    {"--vurire-kur", StartupMode::INSTALL_FROM_RECORD},
    {"--vurire-kaldir", StartupMode::REMOVE_SERVICE},
    {"--karart-sinama", StartupMode::BLANKING_SELF_TEST},
}};

std::string arg_or_empty(std::span<const std::string> args, std::size_t index) {
  return index < args.size() ? args[index] : std::string();
}

}  // namespace

std::optional<std::string> enrollment_key_from_file_name(std::string_view file_name) {
  const auto run = key_run_after(file_name, "Host_");
  if (!run || run->size() < ENROLLMENT_KEY_MIN_CHARS || run->size() > ENROLLMENT_KEY_MAX_CHARS)
    return std::nullopt;
  return std::string(*run);
}

StartupDecision decide_startup(std::span<const std::string> args,
                               const std::optional<std::string>& program_file_name) {
  StartupDecision decision;

  // Element 0 is only the program itself; an empty list (argc 0) has no argument either.
  if (args.size() <= 1 && program_file_name) {
    if (auto key = enrollment_key_from_file_name(*program_file_name)) {
      decision.mode = StartupMode::HOST_ENROLLMENT;
      decision.enrollment_key = std::move(key);
      return decision;
    }
  }

  if (program_file_name)
    decision.invitation_code = invitation_code_from_exe_name(*program_file_name);

  if (args.size() < 2) return decision;
  for (const auto& [option, mode] : MODE_OPTIONS) {
    if (args[1] != option) continue;
    decision.mode = mode;
    switch (mode) {
      case StartupMode::MASS_INSTALL:
        decision.mode_args = {arg_or_empty(args, 2), arg_or_empty(args, 3)};
        break;
      case StartupMode::INSTALL_FROM_RECORD:
        decision.mode_args = {arg_or_empty(args, 2)};
        break;
      case StartupMode::BLANKING_SELF_TEST:
        decision.mode_args = {args.size() > 2 ? args[2] : std::string(BLANKING_REPORT_DEFAULT)};
        break;
      default:
        break;
    }
    break;
  }
  return decision;
}

}  // namespace bz::app
