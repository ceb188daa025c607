#pragma once
// The program's own tools of the explorer channel ("gezgin").

#include "ev/gezgin/explorer_tools.h"

namespace bz::host {

// The file system as this process's user, or as the console user in agent mode; the other tools
// of the channel as far as this build has them.
gezgin::ExplorerTools program_explorer_tools();

}  // namespace bz::host
