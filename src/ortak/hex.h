#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace bz {

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace bz
