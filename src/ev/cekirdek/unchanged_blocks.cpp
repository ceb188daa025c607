#include "ev/cekirdek/unchanged_blocks.h"

#include <algorithm>
#include <cstring>

namespace bz::cekirdek {
namespace {

constexpr std::uint32_t BLOCK = 16;

// One row of blocks: the flags of its blocks and how many of them are still set.
struct BlockRow {
  std::uint8_t* flags;
  std::uint32_t blocks;
  std::uint32_t left;

  // Clears the flag of every block whose part of one plane row (`bytes` long, 16 bytes a block
  // for luma and interleaved chroma alike) differs. A row that is the same throughout, as most
  // are on a still desktop, is one comparison.
  void compare(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t bytes) {
    if (left == 0 || std::memcmp(a, b, bytes) == 0) return;
    for (std::uint32_t k = 0; k < blocks; ++k) {
      if (flags[k] == 0) continue;
      const std::uint32_t start = k * BLOCK;
      const std::uint32_t n = std::min(BLOCK, bytes - start);
      // A whole block's row is compared with a fixed size, which the compiler does inline.
      const bool differs = n == BLOCK ? std::memcmp(a + start, b + start, BLOCK) != 0
                                      : std::memcmp(a + start, b + start, n) != 0;
      if (differs) {
        flags[k] = 0;
        --left;
      }
    }
  }
};

}  // namespace

void find_unchanged_blocks(std::span<const std::uint8_t> now, std::span<const std::uint8_t> before,
                           std::uint32_t width, std::uint32_t height,
                           std::vector<std::uint8_t>& same) {
  const std::uint32_t columns = (width + BLOCK - 1) / BLOCK;
  const std::uint32_t rows = (height + BLOCK - 1) / BLOCK;
  const std::size_t luma = std::size_t{width} * height;
  const bool whole = now.size() >= luma * 3 / 2 && before.size() >= luma * 3 / 2;
  same.assign(std::size_t{columns} * rows, whole ? 1 : 0);
  if (!whole) return;
  for (std::uint32_t r = 0; r < rows; ++r) {
    BlockRow blocks{same.data() + std::size_t{r} * columns, columns, columns};
    const std::uint32_t first = r * BLOCK;
    const std::uint32_t end = std::min(height, first + BLOCK);
    for (std::uint32_t y = first; y < end; ++y) {
      const std::size_t at = std::size_t{y} * width;
      blocks.compare(now.data() + at, before.data() + at, width);
    }
    // Chroma: one interleaved UV row for every two picture rows.
    for (std::uint32_t y = first / 2; y < (end + 1) / 2; ++y) {
      const std::size_t at = luma + std::size_t{y} * width;
      blocks.compare(now.data() + at, before.data() + at, width);
    }
  }
}

}  // namespace bz::cekirdek
