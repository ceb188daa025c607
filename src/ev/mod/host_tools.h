#pragma once
// The host tools the session starts during a connection: the clipboard watcher (one plain thread
// per connected phase). The tools themselves are built in their own module; the session depends
// on these interfaces only (the print-job forwarder and the printer query reach it as functions
// of its peer phase and workers).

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

}  // namespace bz::mod
