#pragma once
// Base64 with the standard alphabet ("+" and "/") and "=" padding, no line breaks (RFC 4648).
// Decoding is strict: only the one canonical spelling of some bytes is accepted, so a chunk
// that a peer or a page damaged is refused instead of being read as other bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bz {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The bytes, or nothing when the text is not canonical Base64: a length that is not a multiple
// of four, a character outside the alphabet (blanks and line breaks included), padding anywhere
// but at the end or more than two "=", or non-zero bits in the unused low bits of the last
// character. The empty text decodes to no bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace bz
