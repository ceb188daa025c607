#include "main/startup.h"

#include <utility>

#include "ajan/agent.h"
#include "ev/masaustu/local_blanking.h"
#include "main/role/invitation.h"
#include "main/shell_qt/shell.h"
#include "main/role/startup_decision.h"
#include "vurire/installation.h"
#include "vurire/self_test.h"
#include "vurire/service.h"

namespace bz::app {

int run_startup(std::span<const std::string> args,
                const std::optional<std::string>& program_file_name) {
  StartupDecision decision = decide_startup(args, program_file_name);

  if (decision.mode == StartupMode::HOST_ENROLLMENT) {
    // The enrolment shows its outcome to the user itself; the process's code says nothing.
    vurire::run_host_enrollment(*decision.enrollment_key,
                                [](const vurire::EnrollmentMessage& message) {
                                  show_message_box(message.error, message.text);
                                });
    return 0;
  }

  // In every mode; only the windowed application ever uses the code.
  if (decision.invitation_code) set_pending_invitation(std::move(*decision.invitation_code));

  const auto& mode_args = decision.mode_args;
  switch (decision.mode) {
    case StartupMode::SERVICE:
      return vurire::run_service_dispatcher();
    case StartupMode::AGENT:
      ajan::run_agent();
    case StartupMode::MASS_INSTALL:
      return vurire::mass_install_with_token(mode_args.at(0), mode_args.at(1));
    case StartupMode::INSTALL_FROM_RECORD:
      return vurire::install_from_record_file(mode_args.at(0));
    case StartupMode::REMOVE_SERVICE:
      return vurire::remove_machine_service();
    case StartupMode::BLANKING_SELF_TEST:
      return vurire::blanking_self_test(mode_args.at(0));
    case StartupMode::HOST_ENROLLMENT:
      break;
    case StartupMode::WINDOWED_APPLICATION:
      // A blanking that an earlier run left in effect (it ended without putting it back).
      masaustu::restore_local_blanking_leftover();
      break;
  }
  return run_windowed_application(args);
}

}  // namespace bz::app
