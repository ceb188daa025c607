#pragma once
// The windowed application's side of the background update (update_wiring_qt.cpp).

#include <span>
#include <string>

#include "ortak/result.h"

namespace bz::app {

class WindowedShell;

// Called once by app_setup: removes the executable a previous update set aside (this start runs
// the new one) and, unless "--guncelleme-yok" is among `args`, spawns the update task on the run
// time. `shell` must live until the process ends.
void start_update_task(WindowedShell& shell, std::span<const std::string> args);

// The update task ended the run loop for a restart.
bool update_restart_requested();

// Starts this program's executable again with args[1..] in a session of its own and does not
// wait for it. The caller has given up the single-instance lock first, and ends afterwards.
Result<void> start_program_again(std::span<const std::string> args);

}  // namespace bz::app
