#pragma once
// What the command bridge's session commands do to the current session. The bridge parses the
// page's arguments and answers the page; these act under the slot's lock and do nothing when the
// slot holds no session. The slot defaults to the windowed application's.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ev/mod/host_session.h"
#include "ev/mod/support_session.h"

namespace bz::mod {

// Starts a new session: `ask_approval` from onay (absent: true), `long_lived_id` from uzun
// (absent: false). Under the slot's lock the new session replaces the old one, whose
// stop_requested is set; then its session task is spawned detached. Returns the new session.
// `deps` are the program's (ev/host) or a test's.
std::shared_ptr<SupportSession> destek_al(std::optional<bool> onay, std::optional<bool> uzun,
                                          SessionSlot& slot, HostSessionDeps deps);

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

// Ends the current session: set_session_flag with tanimiyorum (absent: false).
void destek_bitir(std::optional<bool> tanimiyorum, SessionSlot& slot = session_slot());

// Whether an invitation code waits in pending_invite_code; the code stays there.
bool davet_var();

// Tells the current session to stop: `unknown_person` set when tanimiyorum (never cleared), then
// `stop_requested`, both under the slot's lock. Without a session nothing happens.
void set_session_flag(bool tanimiyorum, SessionSlot& slot = session_slot());

// At exit: when the current session carries the user's "tanimiyorum" report and has not ended
// yet, waits (at most `limit`) until it has ended, so its closing call takes the report to the
// server before the process goes. True when there was nothing to wait for or it ended in time.
bool wait_for_reported_end(std::chrono::milliseconds limit, SessionSlot& slot = session_slot());

}  // namespace bz::mod
