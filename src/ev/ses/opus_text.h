#pragma once
// libopus error texts for the status record.

#include <string>

namespace bz::ses {

// The library's text for `code`; codes outside -1..-7 are read as -8 (invalid state).
std::string opus_error_text(int code);

}  // namespace bz::ses
