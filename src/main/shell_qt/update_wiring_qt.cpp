// The background update in the windowed application: its steps wired to the updater, the session
// slot, the shell's windows and notifications, and the restart through the end of the run loop.

#include <QCoreApplication>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <atomic>
#include <future>
#include <memory>

#include "ev/guncelle/executable_swap.h"
#include "ev/mod/support_session.h"
#include "main/role/program_path.h"
#include "main/shell_qt/shell_qt.h"
#include "main/shell_core/text_rules.h"
#include "main/shell_qt/update_restart.h"
#include "main/shell_core/acilis/update_task.h"
#include "ortak/child_process.h"
#include "ortak/runtime.h"

namespace bz::app {
namespace {

std::atomic<bool> restart_requested{false};

std::optional<guncelle::ExecutableFiles> own_executable_files() {
  const auto path = own_executable_path();
  if (!path) return std::nullopt;
  return guncelle::executable_files(*path);
}

// On the window thread: a support session in a busy stage or an open remote view.
bool program_busy_here(const WindowedShell& shell) {
  if (session_busy(mod::session_slot())) return true;
  std::vector<std::string> labels;
  for (const QString& label : shell.window_labels()) labels.push_back(label.toStdString());
  return remote_view_open(labels);
}

// Runs fn on the window thread and waits for its answer (from the blocking pool only).
bool on_window_thread(WindowedShell& shell, std::function<bool()> fn) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  shell.post([answer, fn = std::move(fn)] { answer->set_value(fn()); });
  return future.get();
}

}  // namespace

bool update_restart_requested() { return restart_requested.load(); }

void start_update_task(WindowedShell& shell, std::span<const std::string> args) {
  // This start may be the one that follows an update: the old executable goes now.
  if (const auto files = own_executable_files()) guncelle::remove_previous_executable(*files);
  if (has_switch(args, "--guncelleme-yok")) return;

  const AppConfig& config = shell.config();
  AppUpdateSteps steps;
  steps.make_updater = [&config]() -> Result<guncelle::UpdateSettings> {
    const auto files = own_executable_files();
    if (!files) return fail("programın yolu bilinmiyor");
    if (auto allowed = guncelle::replaceable_by_this_user(*files); !allowed)
      return fail(allowed.error());
    if (!config.updater_endpoint.starts_with(config.support_server_origin))
      return fail("güncelleme adresi sunucuda değil");
    guncelle::UpdateSettings settings;
    settings.origin = config.support_server_origin;
    settings.manifest_path = config.updater_endpoint.substr(config.support_server_origin.size());
    settings.user_agent = "BrisundalZuza";
    settings.running = {config.parsed_version.major, config.parsed_version.minor,
                        config.parsed_version.patch};
    settings.public_key = config.updater_public_key;
    settings.files = *files;
    return settings;
  };
  steps.check = guncelle::check_for_update;
  steps.prepare = guncelle::prepare_update;
  steps.put_in_place = guncelle::put_update_in_place;
  steps.busy = [&shell] {
    return on_window_thread(shell, [&shell] { return program_busy_here(shell); });
  };
  steps.notify = [&shell](const std::string& title, const std::string& body) {
    shell.post([&shell, title, body] { shell.notify_user(title, body); });
  };
  steps.restart_when_free = [&shell] {
    // Looked at on the window thread, where remote views open, right before the run loop is
    // asked to end; the restart itself follows the loop's end (run_windowed_application).
    return on_window_thread(shell, [&shell] {
      if (program_busy_here(shell)) return false;
      restart_requested = true;
      QCoreApplication::exit(0);
      return true;
    });
  };
  steps.wait = [](Duration d) { return async_sleep(d); };
  asio::co_spawn(runtime().executor(), update_task(std::move(steps)), asio::detached);
}

}  // namespace bz::app

namespace bz::app {

Result<void> start_program_again(std::span<const std::string> args) {
  const auto path = own_executable_path();
  if (!path) return fail("programın yolu bilinmiyor");
  ChildStart start;
  start.argv.push_back(*path);
  for (std::size_t i = 1; i < args.size(); ++i) start.argv.push_back(args[i]);
  // The new program writes where this one wrote.
  start.output_fd = 1;
  start.error_fd = 2;
  auto child = start_child(start);
  if (!child) return fail(child.error());
  return {};
}

}  // namespace bz::app
