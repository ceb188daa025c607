#include "main/shell_core/acilis/app_setup_steps.h"

#include <fstream>
#include <utility>

#include "ajan/device_poll.h"
#include "ev/cihaz/device_record.h"
#include "ev/sistem/system_info.h"
#include "main/shell_core/komutlar/command_dispatcher.h"
#include "main/shell_core/acilis/stray_process.h"
#include "ortak/detached_thread.h"
#include "ortak/json.h"
#include "vurire/service.h"

namespace bz::app {

SetupSteps product_setup_steps() {
  SetupSteps steps;
  steps.start_thread = [](std::string_view what, std::function<void()> body) {
    start_detached_thread(what, std::move(body));
  };
  steps.kill_support_exe = kill_support_exe;
  steps.write_hardware_snapshot = [](const std::filesystem::path& path) {
    app::write_hardware_snapshot(path);
  };
  steps.service_installed = vurire::service_installed;
  steps.device_poll_loop = [](ShellServices& shell) {
    // An accepted connection request brings the main window forward with a notification.
    ajan::device_poll_loop(ajan::application_poll([&shell](const std::string& person) {
      shell.show_main_window();
      shell.notify_user(std::string(ajan::CONNECTION_NOTICE_TITLE),
                        ajan::connection_notice_body(person));
    }));
  };
  return steps;
}

void start_early_setup_threads(const SetupSteps& steps,
                               const std::optional<std::string>& hardware_path) {
  steps.start_thread("Destek program\u0131n\u0131 kapatma", steps.kill_support_exe);
  if (hardware_path)
    steps.start_thread("Donan\u0131m \u00f6zeti", [write = steps.write_hardware_snapshot,
                                                   path = *hardware_path] { write(path); });
}

bool start_device_poll_unless_service(const SetupSteps& steps, ShellServices& shell) {
  if (!steps.device_poll_loop || steps.service_installed()) return false;
  steps.start_thread("Cihaz ba\u011flant\u0131s\u0131",
                     [poll = steps.device_poll_loop, &shell] { poll(shell); });
  return true;
}

bool main_close_proceeds() {
  if (!cihaz::load_device_record()) return true;
  return !cihaz::device_access_open();
}

void write_hardware_snapshot(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << dump_json(sistem::quick_system_summary());
}

}  // namespace bz::app
