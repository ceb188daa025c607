#pragma once
// A running SHA-256 over bytes fed in order.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace bz::dosya {

class Sha256 final {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far as 64 lower-case hexadecimal digits; ends the state.
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bz::dosya
