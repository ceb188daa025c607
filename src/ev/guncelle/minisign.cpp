#include "ev/guncelle/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "ortak/base64.h"

namespace bz::guncelle {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::array<std::uint8_t, 2> PREHASHED{'E', 'D'};
constexpr std::array<std::uint8_t, 2> KEY_ALGORITHM{'E', 'd'};

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The next line without its "\n" (and a "\r" before it); nothing at the end of the text.
std::optional<std::string_view> next_line(std::string_view& rest) {
  if (rest.empty()) return std::nullopt;
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const MinisignKey& key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()));
  std::unique_ptr<EVP_MD_CTX, PkeyFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) !=
          1 ||
      length != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_line) {
  const auto raw = base64_decode(trim(base64_line));
  if (!raw || raw->size() != 42) return fail("açık anahtar 42 baytlık Base64 değil");
  if (!std::equal(KEY_ALGORITHM.begin(), KEY_ALGORITHM.end(), raw->begin()))
    return fail("açık anahtarın algoritması Ed25519 değil");
  MinisignKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2));
  copy_bytes(key.public_key, std::string_view(*raw).substr(10));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  std::string_view rest = file_text;
  const auto untrusted = next_line(rest);
  const auto signature_line = next_line(rest);
  const auto trusted = next_line(rest);
  const auto global_line = next_line(rest);
  if (!untrusted || !signature_line || !trusted || !global_line)
    return fail("imza dosyası dört satır değil");
  if (!untrusted->starts_with(UNTRUSTED_PREFIX)) return fail("güvenilmeyen yorum satırı yok");
  if (!trusted->starts_with(TRUSTED_PREFIX)) return fail("güvenilen yorum satırı yok");
  const auto signature = base64_decode(trim(*signature_line));
  if (!signature || signature->size() != 74) return fail("imza satırı okunamadı");
  const auto global = base64_decode(trim(*global_line));
  if (!global || global->size() != 64) return fail("genel imza satırı okunamadı");

  MinisignSignature parsed;
  copy_bytes(parsed.algorithm, *signature);
  copy_bytes(parsed.key_id, std::string_view(*signature).substr(2));
  copy_bytes(parsed.signature, std::string_view(*signature).substr(10));
  parsed.trusted_comment = std::string(trusted->substr(TRUSTED_PREFIX.size()));
  copy_bytes(parsed.global_signature, *global);
  return parsed;
}

Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
  if (signature.algorithm != PREHASHED) return fail("eski biçim (ön özetsiz) imza kabul edilmez");
  if (signature.key_id != key.key_id) return fail("imza başka bir anahtarla atılmış");
  const auto digest = blake2b512(data);
  if (!digest) return fail("BLAKE2b özeti hesaplanamadı");
  if (!ed25519_verify(key, *digest, signature.signature)) return fail("dosya imzası tutmuyor");
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_verify(key, global_message, signature.global_signature))
    return fail("güvenilen yorumun imzası tutmuyor");
  return {};
}

bool trusted_comment_has_field(std::string_view trusted_comment, std::string_view field) {
  while (true) {
    const auto tab = trusted_comment.find('\t');
    if (trusted_comment.substr(0, tab) == field) return true;
    if (tab == std::string_view::npos) return false;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace bz::guncelle
