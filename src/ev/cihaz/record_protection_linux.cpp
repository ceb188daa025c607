#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ev/cihaz/device_record.h"
#include "ev/cihaz/record_protection.h"
#include "ortak/fd_io.h"
#include "ortak/random_bytes.h"
#include "ortak/rename_no_replace.h"
#include "ortak/unique_fd.h"

namespace bz::cihaz {
namespace {

constexpr std::size_t NONCE_BYTES = 12;
constexpr std::size_t TAG_BYTES = 16;
// Bound to every seal, so a sealed text of another purpose under the same key does not open as a
// record.
constexpr std::string_view BOUND_TEXT = "Brisundal-Duzu-Kayit-1";
static_assert(BOUND_TEXT.size() == 22);

using Key = std::array<std::uint8_t, RECORD_KEY_BYTES>;

struct KeyWipe {
  Key& key;
  ~KeyWipe() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::optional<Key> read_key(int folder_fd) {
  const std::string name(RECORD_KEY_FILE);
  UniqueFd fd(::openat(folder_fd, name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0 || info.st_nlink != 1 ||
      info.st_size != static_cast<off_t>(RECORD_KEY_BYTES)) {
    return std::nullopt;
  }
  Key key{};
  if (!read_exact(fd.get(), key)) return std::nullopt;
  return key;
}

// A new key is written under a name of its own and then moved to the key's name without replacing
// one, which fails when another process got there first: both then use the one that is there. The
// move never gives the key a second name, which a reader would refuse.
std::optional<Key> read_or_make_key(int folder_fd) {
  if (auto key = read_key(folder_fd)) return key;
  const std::string name(RECORD_KEY_FILE);
  const std::string temporary = name + ".yeni-" + random_hex(8);
  UniqueFd fd(::openat(folder_fd, temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::nullopt;
  Key key{};
  fill_random(key);
  const bool written = write_all(fd.get(), key) && ::fsync(fd.get()) == 0;
  OPENSSL_cleanse(key.data(), key.size());
  fd.reset();
  if (!written || rename_no_replace(folder_fd, temporary, name) != 0)
    ::unlinkat(folder_fd, temporary.c_str(), 0);
  return read_key(folder_fd);
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::optional<std::string> seal_record(int folder_fd, std::string_view plain) {
  auto key = read_or_make_key(folder_fd);
  if (!key) return std::nullopt;
  KeyWipe wipe{*key};
  std::string out(NONCE_BYTES + plain.size() + TAG_BYTES, '\0');
  auto* data = reinterpret_cast<unsigned char*>(out.data());
  fill_random(std::span(data, NONCE_BYTES));
  Cipher cipher(EVP_CIPHER_CTX_new());
  int n = 0;
  if (!cipher ||
      EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key->data(), data) != 1 ||
      EVP_EncryptUpdate(cipher.get(), nullptr, &n, bytes(BOUND_TEXT),
                        static_cast<int>(BOUND_TEXT.size())) != 1 ||
      EVP_EncryptUpdate(cipher.get(), data + NONCE_BYTES, &n, bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.get(), data + NONCE_BYTES + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, TAG_BYTES,
                          data + NONCE_BYTES + plain.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> open_record(int folder_fd, std::string_view sealed) {
  if (sealed.size() < NONCE_BYTES + TAG_BYTES || sealed.size() > (1u << 20)) return std::nullopt;
  auto key = read_key(folder_fd);
  if (!key) return std::nullopt;
  KeyWipe wipe{*key};
  const std::size_t length = sealed.size() - NONCE_BYTES - TAG_BYTES;
  std::string plain(length, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::array<unsigned char, TAG_BYTES> tag{};
  std::copy_n(bytes(sealed) + NONCE_BYTES + length, TAG_BYTES, tag.begin());
  Cipher cipher(EVP_CIPHER_CTX_new());
  int n = 0;
  if (!cipher ||
      EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key->data(),
                         bytes(sealed)) != 1 ||
      EVP_DecryptUpdate(cipher.get(), nullptr, &n, bytes(BOUND_TEXT),
                        static_cast<int>(BOUND_TEXT.size())) != 1 ||
      EVP_DecryptUpdate(cipher.get(), out, &n, bytes(sealed) + NONCE_BYTES,
                        static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, TAG_BYTES, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(cipher.get(), out + n, &n) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace bz::cihaz
