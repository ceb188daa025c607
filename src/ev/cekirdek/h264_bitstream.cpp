#include "ev/cekirdek/h264_bitstream.h"

#include <bit>

namespace bz::cekirdek {

std::vector<NalUnitSpan> annexb_nal_units(std::span<const std::uint8_t> au) {
  std::vector<NalUnitSpan> units;
  auto close_last = [&](std::size_t end) {
    if (units.empty()) return;
    // Zero bytes before the next start code (its leading zero byte, trailing zeros) are not
    // part of the unit: a NAL unit never ends in a zero byte.
    while (end > units.back().start && au[end - 1] == 0) --end;
    units.back().size = end - units.back().start;
  };
  for (std::size_t i = 0; i + 2 < au.size();) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      close_last(i);
      units.push_back({i + 3, 0});
      i += 3;
    } else {
      ++i;
    }
  }
  close_last(au.size());
  std::erase_if(units, [](const NalUnitSpan& u) { return u.size == 0; });
  return units;
}

std::vector<std::uint8_t> unescape_rbsp(std::span<const std::uint8_t> escaped) {
  std::vector<std::uint8_t> out;
  out.reserve(escaped.size());
  int zeros = 0;
  for (const std::uint8_t b : escaped) {
    if (zeros >= 2 && b == 0x03) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<std::uint8_t> escape_rbsp(std::span<const std::uint8_t> rbsp) {
  std::vector<std::uint8_t> out;
  out.reserve(rbsp.size() + rbsp.size() / 64 + 1);
  int zeros = 0;
  for (const std::uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 0x03) {
      out.push_back(0x03);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (zeros >= 2) out.push_back(0x03);
  return out;
}

void BitWriter::put_bits(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (used_in_last_ == 8) {
      bytes_.push_back(0);
      used_in_last_ = 0;
    }
    if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_in_last_);
    ++used_in_last_;
  }
}

void BitWriter::put_ue(std::uint32_t value) {
  // value + 1 in binary, after as many zero bits as it has bits beyond the first.
  const std::uint64_t code = std::uint64_t{value} + 1;
  const int length = std::bit_width(code);
  put_bits(0, length - 1);
  put_bits(static_cast<std::uint32_t>(code), length);
}

void BitWriter::put_se(std::int32_t value) {
  // 1 → 1, −1 → 2, 2 → 3, −2 → 4, …
  const std::int64_t v = value;
  put_ue(static_cast<std::uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

void BitWriter::put_trailing_bits() {
  put_bits(1, 1);
  if (used_in_last_ < 8) put_bits(0, 8 - used_in_last_);
}

std::uint32_t BitReader::bits(int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    if (failed_ || position_ >= data_.size() * 8) {
      failed_ = true;
      return 0;
    }
    const std::uint8_t byte = data_[position_ / 8];
    value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1u);
    ++position_;
  }
  return value;
}

std::uint32_t BitReader::ue() {
  int zeros = 0;
  while (!failed_ && bits(1) == 0) {
    if (++zeros > 31) failed_ = true;
  }
  if (failed_) return 0;
  const std::uint64_t code = (std::uint64_t{1} << zeros) | bits(zeros);
  return failed_ ? 0 : static_cast<std::uint32_t>(code - 1);
}

std::int32_t BitReader::se() {
  const std::uint32_t k = ue();
  const auto magnitude = static_cast<std::int64_t>((std::uint64_t{k} + 1) / 2);
  return static_cast<std::int32_t>(k % 2 == 1 ? magnitude : -magnitude);
}

void overwrite_bits(std::span<std::uint8_t> rbsp, std::size_t position, int count,
                    std::uint32_t value) {
  for (int i = 0; i < count; ++i) {
    const std::size_t p = position + static_cast<std::size_t>(i);
    const auto mask = static_cast<std::uint8_t>(0x80u >> (p % 8));
    if ((value >> (count - 1 - i)) & 1u) {
      rbsp[p / 8] |= mask;
    } else {
      rbsp[p / 8] &= static_cast<std::uint8_t>(~mask);
    }
  }
}

}  // namespace bz::cekirdek
