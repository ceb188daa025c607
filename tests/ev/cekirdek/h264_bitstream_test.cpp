#include "ev/cekirdek/h264_bitstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bz::cekirdek {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(H264Bitstream, EmulationPreventionBothWays) {
  struct Case {
    Bytes raw, escaped;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00}},
      {{0x00, 0x00, 0x01}, {0x00, 0x00, 0x03, 0x01}},
      {{0x00, 0x00, 0x02}, {0x00, 0x00, 0x03, 0x02}},
      {{0x00, 0x00, 0x03}, {0x00, 0x00, 0x03, 0x03}},
      {{0x00, 0x00, 0x04}, {0x00, 0x00, 0x04}},
      {{0x01, 0x00, 0x00, 0x05, 0x00, 0x01}, {0x01, 0x00, 0x00, 0x05, 0x00, 0x01}},
      // The zero byte after an inserted 0x03 starts a new count.
      {{0x00, 0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01}},
      // Two zero bytes at the very end get a final 0x03.
      {{0x80, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x03}},
      {{0x00}, {0x00}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_rbsp(c.raw), c.escaped);
    EXPECT_EQ(unescape_rbsp(c.escaped), c.raw);
  }
}

TEST(H264Bitstream, ExpGolombAndFixedFieldsRoundTrip) {
  BitWriter w;
  const std::uint32_t ues[] = {0, 1, 2, 3, 7, 254, 255, 8160, 65535, 4'294'967'294u};
  const std::int32_t ses[] = {0, 1, -1, 2, -2, 26, -26, 2'147'483'647, -2'147'483'647};
  for (const std::uint32_t v : ues) w.put_ue(v);
  w.put_bits(0xA, 4);
  w.put_bits(0xDEADBEEF, 32);
  for (const std::int32_t v : ses) w.put_se(v);
  w.put_flag(true);
  w.put_trailing_bits();

  BitReader r(w.bytes());
  for (const std::uint32_t v : ues) EXPECT_EQ(r.ue(), v);
  EXPECT_EQ(r.bits(4), 0xAu);
  EXPECT_EQ(r.bits(32), 0xDEADBEEFu);
  for (const std::int32_t v : ses) EXPECT_EQ(r.se(), v);
  EXPECT_TRUE(r.flag());
  EXPECT_TRUE(r.flag());                                                // the stop bit
  EXPECT_EQ(r.bits(static_cast<int>((8 - r.position() % 8) % 8)), 0u);  // alignment
  EXPECT_EQ(r.position(), w.bytes().size() * 8);
  EXPECT_FALSE(r.failed());
  r.bits(1);
  EXPECT_TRUE(r.failed());
}

TEST(H264Bitstream, KnownCodesAndBadInput) {
  // ue: 0 → "1", 1 → "010", 2 → "011", 3 → "00100"; se: −1 → "011"; then the stop bit,
  // which here ends the second byte.
  BitWriter w;
  w.put_ue(0);
  w.put_ue(1);
  w.put_ue(2);
  w.put_ue(3);
  w.put_se(-1);
  w.put_trailing_bits();
  EXPECT_EQ(w.bytes(), (Bytes{0b1010'0110, 0b0100'0111}));

  const Bytes too_long(5, 0x00);  // more than 31 leading zero bits
  BitReader r(too_long);
  EXPECT_EQ(r.ue(), 0u);
  EXPECT_TRUE(r.failed());
  const Bytes cut_short = {0b0000'0010};  // a code that needs bits beyond the end
  BitReader cut(cut_short);
  cut.ue();
  EXPECT_TRUE(cut.failed());
}

TEST(H264Bitstream, OverwriteKeepsTheNeighbouringBits) {
  Bytes b = {0xFF, 0x00, 0xFF};
  overwrite_bits(b, 6, 6, 0b010101);
  EXPECT_EQ(b, (Bytes{0b1111'1101, 0b0101'0000, 0xFF}));
  overwrite_bits(b, 20, 4, 0);
  EXPECT_EQ(b, (Bytes{0b1111'1101, 0b0101'0000, 0xF0}));
}

TEST(H264Bitstream, NalUnitsOfAnAccessUnit) {
  // A four-byte start code, a three-byte one, and a unit whose payload holds an escaped zero run.
  const Bytes au = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE,
                    0, 0, 0, 1, 0x65, 0x88, 0, 0, 3, 0,    0x80};
  const auto units = annexb_nal_units(au);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].start, 4u);
  EXPECT_EQ(units[0].size, 2u);
  EXPECT_EQ(units[1].start, 9u);
  EXPECT_EQ(units[1].size, 2u);  // the zero byte of the next four-byte start code is not its own
  EXPECT_EQ(units[2].start, 15u);
  EXPECT_EQ(units[2].size, 7u);
  EXPECT_TRUE(annexb_nal_units(Bytes{0, 0, 0}).empty());
}

}  // namespace
}  // namespace bz::cekirdek
