#pragma once
// Work that must be done wholly as another user, by a root process: a connection that the
// other end authenticates by the connecting process's user id (the user's session bus, the
// user's sound server, which refuse root), opened on a thread of its own that becomes the user
// for good (real, effective and saved ids, group and groups) and ends with the work. Threads
// that the work starts (a library's event loop, say) are the user too; the process's other
// threads keep their identity. What the work opened stays usable from any thread afterwards:
// the other end identified the user when the connection was made. (The C library's setuid
// family would apply a change to every thread, these included, and end the process when one of
// them refuses: the process changes ids only through the raw calls, or in a child after fork.)

#include <functional>

#include "ortak/console_session.h"
#include "ortak/result.h"

namespace bz {

// Runs `work` on a new thread as `user` and waits for it. When this process already is the
// user, the thread changes nothing. Fails with IDENTITY_SWITCH_FAILED_TEXT, without running
// the work, when the ids cannot be taken (only root may take another user's).
Result<void> run_as_user_thread(const ConsoleUser& user, const std::function<void()>& work);

}  // namespace bz
