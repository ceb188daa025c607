#pragma once
// The bit level of H.264 NAL units, for the few headers the encoder writes or edits itself: the
// NAL units of an Annex-B access unit, the raw payload (RBSP) with and without emulation
// prevention bytes, and an Exp-Golomb bit writer and reader over the raw payload.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bz::cekirdek {

// One NAL unit inside an Annex-B access unit: `start` is the offset of its header byte, `size`
// its length up to the next start code (the zero byte of a four-byte start code not included).
struct NalUnitSpan {
  std::size_t start = 0;
  std::size_t size = 0;
};
std::vector<NalUnitSpan> annexb_nal_units(std::span<const std::uint8_t> access_unit);

// The raw payload of escaped NAL bytes: every 0x03 that follows two zero bytes is dropped.
std::vector<std::uint8_t> unescape_rbsp(std::span<const std::uint8_t> escaped);
// The escaped form of a raw payload: 0x03 goes after every two zero bytes that a byte of at most
// 0x03 follows, so no start code can appear inside a NAL unit; a payload ending in two zero
// bytes gets a final 0x03.
std::vector<std::uint8_t> escape_rbsp(std::span<const std::uint8_t> rbsp);

class BitWriter {
 public:
  // The low `count` bits of `value` (count ≤ 32), most significant first.
  void put_bits(std::uint32_t value, int count);
  void put_flag(bool value) { put_bits(value ? 1 : 0, 1); }
  void put_ue(std::uint32_t value);  // ue(v); value < 2^32 − 1
  void put_se(std::int32_t value);   // se(v)
  // rbsp_trailing_bits: a one bit, then zero bits up to the byte boundary.
  void put_trailing_bits();
  // The bytes written so far; a partial last byte is padded with zero bits.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int used_in_last_ = 8;  // bits of the last byte already written
};

// Reads a raw payload. Reading past its end, or an Exp-Golomb code longer than 32 bits, sets
// failed() and gives zeros from then on.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> rbsp) : data_(rbsp) {}
  std::uint32_t bits(int count);  // count ≤ 32
  bool flag() { return bits(1) != 0; }
  std::uint32_t ue();
  std::int32_t se();
  std::size_t position() const { return position_; }  // in bits from the start
  bool failed() const { return failed_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// Overwrites `count` bits (≤ 32) of a raw payload at bit `position` with the low bits of `value`.
// Precondition: position + count ≤ 8 × rbsp.size().
void overwrite_bits(std::span<std::uint8_t> rbsp, std::size_t position, int count,
                    std::uint32_t value);

}  // namespace bz::cekirdek
