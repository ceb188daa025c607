#pragma once
#include <string_view>

namespace bz {

// A broken invariant: writes the text to standard error and ends the process at once. Nothing
// catches it and no clean-up runs. Expected failures are Result values instead.
[[noreturn]] void fatal(std::string_view text);

}  // namespace bz
