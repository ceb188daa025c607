#pragma once
// A file's whole content read or written in one call, byte for byte; a file that cannot be read
// reads as empty.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace bz::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bz::testing
