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

namespace bz::app {

// One modal message box titled "Brisundal Duzu" without an owner window, information or error
// icon, the text as plain text; returns when the user closes it. Without a display the text
// goes to standard error instead.
void show_message_box(bool error, const std::string& text);

}  // namespace bz::app
