#pragma once
// The windowed application: the web-view shell with its main window, tray and command bridge.

#include <span>
#include <string>

namespace bz::app {

// Builds and runs the shell on the main thread. A second start hands its argument list and working
// folder to the running instance and returns 0. Returns the exit code of the run loop's exit
// request. `args` is the whole argument list; the shell looks for its own switches anywhere in it.
int run_windowed_application(std::span<const std::string> args);

}  // namespace bz::app
