#include "ev/cekirdek/unchanged_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bz::cekirdek {
namespace {

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> nv12(std::size_t{w} * h * 3 / 2);
  for (std::size_t i = 0; i < nv12.size(); ++i) nv12[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return nv12;
}

// 40 × 24: blocks of 3 columns (the last 8 pixels wide) and 2 rows (the last 8 rows high).
TEST(UnchangedBlocks, OnlyTheBlocksHoldingAChangedByteAreNamedChanged) {
  constexpr std::uint32_t W = 40, H = 24;
  constexpr std::size_t LUMA = W * H;
  struct Case {
    const char* what;
    std::vector<std::size_t> changed_bytes;
    std::vector<std::uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"nothing changed", {}, {1, 1, 1, 1, 1, 1}},
      {"the first luma byte", {0}, {0, 1, 1, 1, 1, 1}},
      {"a luma byte in block (1, 0)'s last row", {15 * W + 31}, {1, 0, 1, 1, 1, 1}},
      {"the last luma byte, in the narrow corner block", {LUMA - 1}, {1, 1, 1, 1, 1, 0}},
      {"a V byte of block (2, 0)", {LUMA + 7 * W + 33}, {1, 1, 0, 1, 1, 1}},
      {"the first chroma row of block row 1", {LUMA + 8 * W + 16}, {1, 1, 1, 1, 0, 1}},
      {"two blocks at once", {16 * W + 0, LUMA + 11 * W + 39}, {1, 1, 1, 0, 1, 0}},
  };
  const std::vector<std::uint8_t> before = picture(W, H);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> now = before;
    for (std::size_t at : c.changed_bytes) now[at] ^= 0x40;
    std::vector<std::uint8_t> same = {9};
    find_unchanged_blocks(now, before, W, H, same);
    EXPECT_EQ(same, c.expected) << c.what;
  }
}

TEST(UnchangedBlocks, APictureShorterThanItsSizeHasNoBlockNamedUnchanged) {
  const std::vector<std::uint8_t> before = picture(32, 16);
  const std::vector<std::uint8_t> short_one(before.begin(), before.end() - 1);
  std::vector<std::uint8_t> same;
  find_unchanged_blocks(short_one, before, 32, 16, same);
  EXPECT_EQ(same, (std::vector<std::uint8_t>{0, 0}));
  find_unchanged_blocks(before, short_one, 32, 16, same);
  EXPECT_EQ(same, (std::vector<std::uint8_t>{0, 0}));
}

}  // namespace
}  // namespace bz::cekirdek
