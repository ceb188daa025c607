#pragma once
// One pass over the system's process table (Linux: /proc).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ortak/result.h"

namespace bz::surec {

struct ProcessRecord {
  std::uint32_t pid = 0;
  std::string name;  // executable file name (UTF-8 sanitised, at most 260 characters)
  uid_t uid = 0;     // real user id
  std::uint64_t start_ticks = 0;  // start time in clock ticks after boot
  std::uint64_t processor_time = 0;  // user + system time in 100-ns units
  std::uint64_t resident_bytes = 0;
  bool kernel_thread = false;
};

// The record of one process; nullopt when it has gone (or never was).
std::optional<ProcessRecord> read_process(std::uint32_t pid);

// Every process, in ascending id order. Fails only when the table itself cannot be read.
Result<std::vector<ProcessRecord>> read_process_table();

// Logical processors online, at least 1.
unsigned processor_count();

}  // namespace bz::surec
