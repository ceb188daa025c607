#include "ev/denetim/control_tools.h"

#include <utility>

namespace bz::denetim {

std::vector<std::string> restart_command() {
  // A transient timer's default accuracy is a minute; the restart is due after 5 s.
  return {"systemd-run",
          "--quiet",
          "--on-active=5",
          "--timer-property=AccuracySec=100ms",
          "systemctl",
          "reboot",
          "--message=" + std::string(RESTART_MESSAGE)};
}

}  // namespace bz::denetim
