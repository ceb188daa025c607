#pragma once

#include <optional>
#include <string>

namespace bz::app {

// The computer's name: COMPUTERNAME when it is set, else the system's host name; nothing when
// neither is known.
std::optional<std::string> computer_name();

}  // namespace bz::app
