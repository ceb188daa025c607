#pragma once
// A broken promise of a parser ends the fuzz run like a crash, with the promise named.

#include <cstdio>
#include <cstdlib>

namespace bz::fuzz {

inline void require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

}  // namespace bz::fuzz
