#pragma once
// The session's chat: lines typed on this computer and lines received from the technician.

#include <string_view>

#include "ev/mod/support_session.h"

namespace bz::mod {

// A line typed on this computer. Trims Unicode white space; refuses an empty line, one of more
// than MAX_CHAT_CHARS characters and any line outside "bagli". On true the line is in the
// history and queued in `chat_outbox`; on false nothing changed. Takes `status`, then
// `chat_outbox`.
bool send_chat_message(SupportSession& session, std::string_view text);

// A line from the technician (the caller has checked that it is not blank); kept cut to
// MAX_CHAT_CHARS characters.
void add_incoming_chat(SupportSession& session, std::string_view text);

}  // namespace bz::mod
