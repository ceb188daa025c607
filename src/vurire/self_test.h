#pragma once

#include <string_view>

namespace bz::vurire {

// "--karart-sinama": blanks the screen briefly, checks that blanking hides it, writes a JSON report
// to `report_path` (a write failure is ignored). Returns 0 when the test passed, 1 when it failed.
int blanking_self_test(std::string_view report_path);

}  // namespace bz::vurire
