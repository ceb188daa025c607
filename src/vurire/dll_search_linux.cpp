#include "vurire/dll_search.h"

namespace bz::vurire {

// The dynamic loader takes no search path from the working folder here (only RPATH, the system
// configuration and LD_LIBRARY_PATH, which the service manager does not pass on), so there is
// nothing to narrow.
bool restrict_dll_search() { return true; }

}  // namespace bz::vurire
