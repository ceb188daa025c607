#pragma once
// The machine service ("--vurire"): a systemd system unit here, the Windows service elsewhere.

#include <span>
#include <string>

namespace bz::vurire {

inline constexpr const char* SERVICE_NAME = "BrisundalZuza";

// The service's body: runs the whole service (agent supervision, Ctrl+Alt+Del on request, the
// virtual printer, self-update) on the calling thread and returns when the service has stopped.
// `args` are the service's arguments, element 0 its name.
void service_main(std::span<const std::string> args);

// Whether the machine service is installed (its unit file is in place). The windowed
// application starts its own device long-poll only when it is not. Blocking (a file check).
bool service_installed();

// What "--vurire" runs. A process that the service manager did not start ends at once; otherwise
// the service runs in service_main until it stops. Always returns 0: the service reports its own
// state to the service manager, not through the exit code.
int run_service_dispatcher();

}  // namespace bz::vurire
