#pragma once
// Whether the windowed application has a display to show its windows on.

#include <optional>
#include <string>

namespace bz::app {

// Nothing when a display is reachable (or the platform is left to Qt's own choice through
// QT_QPA_PLATFORM); otherwise a short Turkish description of what is missing.
std::optional<std::string> display_problem();

}  // namespace bz::app
