#pragma once
// Starting a program that this process neither waits for nor talks to.

#include <string>
#include <vector>

namespace bz::denetim {

// Starts argv[0] (looked up in PATH) with the arguments as they are, without a shell and without
// this process's open files beyond the standard three. Whether it started is all the caller
// learns; the child is reaped in the background when it ends.
bool start_detached_process(const std::vector<std::string>& argv);

}  // namespace bz::denetim
