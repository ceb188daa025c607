// The host tools on Linux, as far as this build has them: none of the three does any work yet.

#include "ev/mod/host_tools.h"

namespace bz::mod {

ClipboardWatcherStarter default_clipboard_watcher_starter() {
  return [](ClipboardWatcherHandles) {};
}

bool printer_exists() { return false; }

asio::awaitable<void> print_job_forwarder(std::shared_ptr<SupportSession>) { co_return; }

}  // namespace bz::mod
