#include "support/support_secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

#include "ortak/fatal.h"

namespace bz::testing {
namespace {

void random_bytes(unsigned char* out, int n) {
  if (RAND_bytes(out, n) != 1) bz::fatal("RAND_bytes failed");
}

// Uniform index below `bound` (bound <= 256) by rejection sampling, so no character is favoured.
std::size_t random_below(unsigned bound) {
  const unsigned limit = 256 - 256 % bound;
  for (;;) {
    unsigned char b = 0;
    random_bytes(&b, 1);
    if (b < limit) return b % bound;
  }
}

std::string random_from(std::string_view alphabet, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(alphabet[random_below(static_cast<unsigned>(alphabet.size()))]);
  }
  return out;
}

}  // namespace

std::string random_session_id() {
  // 32-bit draws rejected above the largest multiple of 900,000,000 keep the result uniform.
  constexpr std::uint32_t SPAN = 900'000'000;
  constexpr std::uint64_t LIMIT = (std::uint64_t{1} << 32) / SPAN * SPAN;
  for (;;) {
    std::array<unsigned char, 4> b{};
    random_bytes(b.data(), static_cast<int>(b.size()));
    const std::uint64_t v = (std::uint64_t{b[0]} << 24) | (std::uint64_t{b[1]} << 16) |
                            (std::uint64_t{b[2]} << 8) | std::uint64_t{b[3]};
    if (v < LIMIT) return std::to_string(100'000'000 + v % SPAN);
  }
}

std::string random_session_password() {
  return random_from("abcdefghijklmnopqrstuvwxyz0123456789", 6);
}

std::string random_key() {
  static constexpr char HEX[] = "0123456789abcdef";
  std::array<unsigned char, 32> b{};
  random_bytes(b.data(), static_cast<int>(b.size()));
  std::string out;
  out.reserve(64);
  for (const unsigned char c : b) {
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 15]);
  }
  return out;
}

std::string random_mail_code() { return random_from("0123456789", 6); }

std::string random_invite_code() {
  return random_from("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-", 16);
}

std::string secret_digest(std::string_view secret) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int n = 0;
  if (EVP_Digest(secret.data(), secret.size(), md.data(), &n, EVP_sha256(), nullptr) != 1) {
    bz::fatal("EVP_Digest failed");
  }
  return std::string(reinterpret_cast<const char*>(md.data()), n);
}

bool equal_secrets(std::string_view a, std::string_view b) {
  // Compare digests so that the length of the stored secret does not show either.
  const std::string da = secret_digest(a);
  const std::string db = secret_digest(b);
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace bz::testing
