#include "ortak/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace bz {

bool write_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t* written) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    if (written) *written += static_cast<std::uint64_t>(n);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all(int fd, std::string_view bytes, std::uint64_t* written) {
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   written);
}

bool read_exact(int fd, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_exact(int fd, std::span<char> buffer) {
  return read_exact(fd, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
}

}  // namespace bz
