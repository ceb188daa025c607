#pragma once

#include <optional>
#include <string>

namespace bz::sistem {

// The user signed in at the console in the agent (nothing while nobody is), otherwise the user
// this program runs as.
std::optional<std::string> console_user_name();

}  // namespace bz::sistem
