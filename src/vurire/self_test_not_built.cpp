// Screen blanking is not in this build yet, so neither is its self-test.

#include "vurire/not_built.h"
#include "vurire/self_test.h"

namespace bz::vurire {

int blanking_self_test(std::string_view) { exit_not_built("\"--karart-sinama\" kipi"); }

}  // namespace bz::vurire
