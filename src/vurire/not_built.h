#pragma once
// Entry points whose subsystem is not in this build yet end the process through here, so every
// such mode says so plainly instead of pretending to work.

#include <string_view>

namespace bz::vurire {

// Writes "Bu sürümde <what> henüz yok." as one line to standard error and ends the process with
// exit code 1. `what` names the mode, e.g. "\"--ajan\" kipi".
[[noreturn]] void exit_not_built(std::string_view what);

}  // namespace bz::vurire
