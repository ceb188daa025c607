#pragma once
// Signatures in the minisign format, checked with OpenSSL: an Ed25519 key, a signature over the
// BLAKE2b-512 digest of the file ("ED", the pre-hashed form) and a global signature over that
// signature and the trusted comment. Legacy signatures over the whole file ("Ed") are refused:
// our publishing tool always pre-hashes, and accepting both would let a downgraded form through.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::guncelle {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" pre-hashed, "Ed" legacy
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The Base64 key line of a public-key file (56 characters, 42 bytes: "Ed", key ID, key).
// Blanks and line breaks around it are ignored.
Result<MinisignKey> parse_minisign_key(std::string_view base64_line);

// A whole signature file: "untrusted comment: …", the signature line, "trusted comment: …", the
// global signature line; "\r\n" line ends are accepted, anything after the fourth line ignored.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks `data` against the signature: same key ID, the pre-hashed algorithm, the file signature
// and the global signature. Only a full success counts.
Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

// Whether one of the trusted comment's tab-separated fields equals `field` exactly.
bool trusted_comment_has_field(std::string_view trusted_comment, std::string_view field);

}  // namespace bz::guncelle
