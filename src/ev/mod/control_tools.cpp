#include "ev/mod/control_tools.h"

#include <utility>

#include "ev/cizim/drawing_overlay.h"
#include "ev/mod/detached_process.h"

namespace bz::mod {
namespace {

// Not built in this version: the clipboard stays as it is.
void remember_clipboard_text(std::shared_ptr<Locked<std::optional<std::string>>> received,
                             std::string text) {
  *received->lock() = std::move(text);
}

// Not built in this version: no file list reaches the clipboard.
bool no_files_on_clipboard(std::vector<std::string>, std::shared_ptr<SupportSession>) {
  return false;
}

}  // namespace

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

ControlTools default_control_tools() {
  return ControlTools{
      .start_input = giris::start_input_injector,
      .start_drawing_overlay = cizim::start_drawing_overlay,
      .set_clipboard_from_remote = remember_clipboard_text,
      .put_files_on_clipboard = no_files_on_clipboard,
      .host = system_host_services(),
      .start_process = [](std::vector<std::string> argv) { start_detached_process(argv); },
  };
}

}  // namespace bz::mod
