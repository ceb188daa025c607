#include <cstdlib>
#include <string>

#include "vurire/service.h"

namespace bz::vurire {
namespace {

// systemd gives every unit it starts an INVOCATION_ID, and NOTIFY_SOCKET to Type=notify units.
// A "--vurire" started by hand from a console has neither.
bool started_by_service_manager() {
  return std::getenv("INVOCATION_ID") != nullptr || std::getenv("NOTIFY_SOCKET") != nullptr;
}

}  // namespace

int run_service_dispatcher() {
  if (!started_by_service_manager()) return 0;
  const std::string args[] = {SERVICE_NAME};
  service_main(args);
  return 0;
}

}  // namespace bz::vurire
