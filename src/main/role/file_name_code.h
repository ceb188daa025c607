#pragma once
// Codes carried in the program's file name: the enrolment key after "Host_" and the invitation
// code after "Davet_".

#include <optional>
#include <string_view>

namespace bz::app {

// ASCII letters, digits, "_" and "-".
bool is_key_char(char c);

// The maximal run of key characters right after the first occurrence of `marker` in `name` (it may
// be empty); nothing when the marker does not occur. A later marker is never looked at.
std::optional<std::string_view> key_run_after(std::string_view name, std::string_view marker);

}  // namespace bz::app
