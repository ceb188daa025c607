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

// A line from the technician, as its "m" arrived: control characters (tabs aside) are removed,
// so a line of them cannot swell every status record, then Unicode white space is trimmed; a line
// with nothing left is not added (false). Kept cut to MAX_CHAT_CHARS characters.
bool add_incoming_chat(SupportSession& session, std::string_view text);

}  // namespace bz::mod
