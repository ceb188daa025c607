#include "vurire/not_built.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bz::vurire {

void exit_not_built(std::string_view what) {
  const std::string line = "Bu sürümde " + std::string(what) + " henüz yok.\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace bz::vurire
