#pragma once

namespace bz::vurire {

// Limits where the process loads shared libraries from to the system folder and the program's own
// folder. Returns whether that succeeded; the agent calls it first and ignores the result.
bool restrict_dll_search();

}  // namespace bz::vurire
