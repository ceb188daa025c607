#pragma once
// What the command bridge's session commands do to the current session. The bridge parses the
// page's arguments and answers the page; these act under the slot's lock and do nothing when the
// slot holds no session. The slot defaults to the windowed application's.

#include <optional>
#include <string>
#include <string_view>

#include "ev/mod/support_session.h"

namespace bz::mod {

// The status record of the session in the slot as JSON text, or "null" without a session.
std::string destek_durum(SessionSlot& slot = session_slot());

// The user's answer to the approval question.
void destek_onay(bool izin, SessionSlot& slot = session_slot());

// The user's answer to the file-access question: any earlier state is overwritten.
void destek_gezgin_izin(bool izin, SessionSlot& slot = session_slot());

// Switches the technician's input and clipboard sharing; an absent argument leaves its switch.
void destek_izinler(std::optional<bool> giris, std::optional<bool> pano,
                    SessionSlot& slot = session_slot());

// A chat line typed in the main window; false without a session (see send_chat_message).
bool destek_sohbet(std::string_view m, SessionSlot& slot = session_slot());

}  // namespace bz::mod
