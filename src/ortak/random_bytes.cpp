#include "ortak/random_bytes.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "ortak/fatal.h"
#include "ortak/hex.h"

namespace bz {

void fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), INT_MAX);
    if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) fatal("no random bytes to be had");
    bytes = bytes.subspan(n);
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  fill_random(bytes);
  return bytes;
}

std::string random_hex(std::size_t count) { return to_hex(random_bytes(count)); }

}  // namespace bz
