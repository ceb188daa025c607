// The host tools on Linux, as far as this build has them: no virtual printer yet.

#include "ev/mod/host_tools.h"

namespace bz::mod {

bool printer_exists() { return false; }

asio::awaitable<void> print_job_forwarder(std::shared_ptr<SupportSession>) { co_return; }

}  // namespace bz::mod
