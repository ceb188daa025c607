#pragma once
// The host tools the session starts during a connection: the clipboard watcher (one plain thread
// per connected phase), the print-job forwarder (one task per session, agent mode only) and the
// query whether the program's virtual printer is installed. The tools themselves are built in
// their own module; the session depends on these interfaces only.

#include <asio/awaitable.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ev/mod/support_session.h"
#include "ortak/locked.h"

namespace bz::mod {

// The newest clipboard text of this computer, left by the watcher for the connected phase.
using ClipboardTextOutbox = Locked<std::optional<std::string>>;
// The last clipboard text received from the technician (the watcher does not send it back).
using ReceivedClipboardText = Locked<std::optional<std::string>>;

// What the clipboard watcher of one connected phase is given, in this order.
struct ClipboardWatcherHandles {
  std::shared_ptr<std::atomic<bool>> stop;  // the phase's worker stop flag
  std::shared_ptr<ClipboardTextOutbox> text_outbox;
  std::shared_ptr<ReceivedClipboardText> received_text;
  std::shared_ptr<SupportSession> session;  // its `clipboard_outbox` and status fields
};

// Starts the watcher on a detached thread of its own; it ends when the stop flag is set.
using ClipboardWatcherStarter = std::function<void(ClipboardWatcherHandles)>;

// Whether the program's virtual PDF printer is installed. Blocking: run it on the blocking pool.
// This build installs no virtual printer, so it always answers false.
bool printer_exists();

// Forwards the virtual printer's jobs to the technician until the session stops. This build has
// no virtual printer, so there are no jobs: it returns at once.
asio::awaitable<void> print_job_forwarder(std::shared_ptr<SupportSession> session);

}  // namespace bz::mod
