#pragma once
// The windowed application's start ends the support executable of an earlier delivery
// ("BrisundalZuza-Destek"), which is not part of this program and must not run beside it.

#include <string_view>

namespace bz::app {

inline constexpr std::string_view STRAY_SUPPORT_EXE = "BrisundalZuza-Destek";

// Ends every process of this user whose executable file is named `name` (never this process),
// together with every process below it, at once. Blocking; every failure is ignored.
void kill_processes_named(std::string_view name);

// kill_processes_named(STRAY_SUPPORT_EXE): the body of the thread the setup starts.
void kill_support_exe();

}  // namespace bz::app
