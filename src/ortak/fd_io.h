#pragma once
// Whole reads and writes on a blocking file descriptor.
//
// read(2) and write(2) may move fewer bytes than asked (pipes, sockets, a disk that fills up, a
// signal arriving part-way) or fail with EINTR before moving any; these loops go on until every
// byte has moved or a call really fails.

#include <cstdint>
#include <span>
#include <string_view>

namespace bz {

// Writes all of `bytes`. False when a write fails or takes nothing; errno then says why (EIO for a
// write that took nothing). `written`, when given, grows by every byte that went out, also by the
// part written before a failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t* written = nullptr);
bool write_all(int fd, std::string_view bytes, std::uint64_t* written = nullptr);

// Fills all of `buffer`. False when a read fails or the file ends first.
bool read_exact(int fd, std::span<std::uint8_t> buffer);
bool read_exact(int fd, std::span<char> buffer);

}  // namespace bz
