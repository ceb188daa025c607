// The service's body comes with the service subsystem; until then "--vurire" says so when the
// service manager starts it.

#include "vurire/not_built.h"
#include "vurire/service.h"

namespace bz::vurire {

void service_main(std::span<const std::string>) { exit_not_built("\"--vurire\" hizmeti"); }

}  // namespace bz::vurire
