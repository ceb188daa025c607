#pragma once
// Random bytes from the operating system's generator, through OpenSSL, for keys, passwords and
// unguessable names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bz {

// Fills the bytes. A generator that cannot deliver ends the process: weak randomness in a key
// or a password must never be used quietly.
void fill_random(std::span<std::uint8_t> bytes);

std::vector<std::uint8_t> random_bytes(std::size_t count);

// count random bytes as 2 * count lower-case hexadecimal digits.
std::string random_hex(std::size_t count);

}  // namespace bz
