#pragma once
// What the windowed application's setup starts besides its windows: the end of a stray support
// executable, the hardware test hook and the device long-poll (only without the machine service,
// whose agent polls for this computer otherwise), each on a detached thread of its own; and the
// main window's close rule. The steps are a table so that tests can replace what would reach the
// machine; the shell runs them in the setup's order.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bz::app {

class ShellServices;

inline constexpr std::string_view HARDWARE_HOOK_VARIABLE = "BRISUNDAL_SINAMA_DONANIM";

struct SetupSteps {
  // Starts `body` on a detached thread; a thread that cannot be started is fatal.
  std::function<void(std::string_view what, std::function<void()> body)> start_thread;
  std::function<void()> kill_support_exe;
  std::function<void(const std::filesystem::path&)> write_hardware_snapshot;
  std::function<bool()> service_installed;
  // The device long-poll of the application; never returns. Empty: none is started.
  std::function<void(ShellServices&)> device_poll_loop;
};

// The product's steps.
SetupSteps product_setup_steps();

// Steps 1 and 2 of the setup: the stray-process kill, and the hardware snapshot when
// `hardware_path` (the test hook's variable) is set.
void start_early_setup_threads(const SetupSteps& steps,
                               const std::optional<std::string>& hardware_path);
// Step 5: the device long-poll on its own thread unless the machine service is installed.
// Returns whether it was started.
bool start_device_poll_unless_service(const SetupSteps& steps, ShellServices& shell);

// The main window's close rule: the close proceeds unless this computer is enrolled with
// unattended access on, in which case the window only hides and the long-poll keeps running.
bool main_close_proceeds();

// The hardware test hook: the quick system summary as compact JSON in `path` (created or
// truncated); every error is ignored.
void write_hardware_snapshot(const std::filesystem::path& path);

}  // namespace bz::app
