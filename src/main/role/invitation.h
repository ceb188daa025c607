#pragma once
// Hand-over of an invitation code to the host session that waits for the technician: the code
// arrives in the program's file name, at start-up or from a second start of the windowed
// application, and is kept in bz::mod::pending_invite_code until the host session has used it;
// bz::mod::invite_signal wakes the session when a code arrives while it waits.

#include <optional>
#include <string>
#include <string_view>

#include "ev/mod/invitation_slot.h"

namespace bz::app {

inline constexpr std::size_t INVITATION_CODE_CHARS = 16;

// The run of exactly 16 key characters after the first "Davet_" in the last component of `path`
// ("\\" and "/" both separate components); nothing otherwise. Pure.
std::optional<std::string> invitation_code_from_exe_name(std::string_view path);

// Stores a validated code in bz::mod::pending_invite_code, clears `invitation_tried` of the current
// session of bz::mod::session_slot() so that the session tries the new code, and signals
// bz::mod::invite_signal. The two locks are taken one after the other, never together. Never fails.
void set_pending_invitation(std::string code);

}  // namespace bz::app
