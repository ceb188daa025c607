#pragma once
// The device long-poll: keeps this enrolled computer online on the support server ("/cihaz/bekle")
// and starts an unattended host session for each connection request of a reply. One loop runs
// per process on a thread of its own; it never returns and has no stop signal.
//
// Two variants share every step but the handling of a connection request: the windowed
// application's (its own session slot; a request is refused only while a session is connecting
// or connected, and the main window is shown with a notification) and the agent's (the agent's
// slot; refused unless the current session has ended, and the connection bar is shown).

#include <functional>
#include <memory>
#include <string>

#include "ev/mod/support_session.h"

namespace bz::ajan {

class ConnectionBars;

// Called on the poll thread right after the session task of an accepted request was spawned,
// with the person text ("Ad (eposta)") and the new session. Must not block for long.
using SessionStarted =
    std::function<void(const std::string& person, const std::shared_ptr<mod::SupportSession>&)>;

struct PollVariant {
  bool vurire = false;  // true in the agent: sent to the server, and the agent's refusal rule
  mod::SessionSlot* slot = nullptr;
  SessionStarted started;
};

// The windowed application's variant: session_slot(); `show_and_notify` gets the person text and
// should (through the GUI thread) show the main window and call notify_user with
// CONNECTION_NOTICE_TITLE and connection_notice_body(person).
PollVariant application_poll(std::function<void(const std::string& person)> show_and_notify);

// The agent's variant: agent_session_slot(); shows the connection bar for each accepted request on
// a thread of `bars` (which must outlive the loop).
PollVariant agent_poll(ConnectionBars& bars);

inline constexpr std::string_view CONNECTION_NOTICE_TITLE =
    "Bilgisayar\u0131n\u0131za ba\u011flan\u0131l\u0131yor";
// The person text followed by " — Bilgisayarlarım. İstemiyorsanız "Bağlantıyı kes"e basın.".
std::string connection_notice_body(const std::string& person);

// Runs the long-poll for this process with the program's own server client, device record,
// inventory and session composition. Call it on a dedicated thread; never returns.
[[noreturn]] void device_poll_loop(PollVariant variant);

}  // namespace bz::ajan
