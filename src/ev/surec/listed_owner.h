#pragma once
// Whose processes the technician sees and may end.

#include <sys/types.h>

#include <optional>

namespace bz::surec {

// The console user in the agent (nullopt while nobody is signed in at the console), otherwise the
// user this program runs as.
std::optional<uid_t> listed_owner();

}  // namespace bz::surec
