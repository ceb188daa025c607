#pragma once
// The trial start of a freshly installed executable: the updater runs it once with the
// environment variable BRISUNDAL_SURUM_SOR set, and a program that gets as far as its start-up
// answers with its version on standard output and ends with code 0. An executable that cannot
// be loaded, crashes on the way or names another version has not started.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "ortak/result.h"

namespace bz::guncelle {

inline constexpr const char* VERSION_PROBE_VARIABLE = "BRISUNDAL_SURUM_SOR";
inline constexpr std::chrono::seconds TRIAL_START_LIMIT{30};

// Called first in main: when the variable is set, writes `version` and a line break to standard
// output and ends the process with code 0; otherwise returns at once.
void answer_version_probe(std::string_view version);

// Runs `executable` with the variable set (this process's environment otherwise) and no
// arguments; success when it ends with code 0 within TRIAL_START_LIMIT and printed `version`.
Result<void> trial_start(const std::filesystem::path& executable, std::string_view version);

}  // namespace bz::guncelle
