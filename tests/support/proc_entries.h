#pragma once
// How many file descriptors and threads this process has, from /proc: the tests and the e2e host
// watch them to see that connections leave nothing behind.

#include <dirent.h>

#include <cstddef>

namespace bz::testing {

// Entries of a /proc folder, without "." and "..".
inline std::size_t count_proc_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] == '.' ? 0 : 1;
    closedir(d);
  }
  return n;
}

inline std::size_t open_fd_count() { return count_proc_entries("/proc/self/fd"); }
inline std::size_t thread_count() { return count_proc_entries("/proc/self/task"); }

}  // namespace bz::testing
