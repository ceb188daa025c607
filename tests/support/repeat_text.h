#pragma once
// A piece of text repeated: long inputs for the length limits.

#include <string>
#include <string_view>

namespace bz::testing {

inline std::string repeat(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

}  // namespace bz::testing
