#include "ortak/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace bz {

void fatal(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace bz
