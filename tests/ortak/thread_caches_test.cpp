// A program that starts itself again without glibc's per-thread caches of freed blocks: after
// start_without_thread_caches() the setting is in its environment (next to any other tunables it
// was given) and freed small blocks go back to the shared free lists instead of the thread's
// cache, and it keeps its own name in the process list. Its own main, since the restart must come
// before anything else runs.
//   thread_caches_test [EXPECTED_OTHER_TUNABLE]

#include <malloc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "address_sanitizer.h"
#include "ortak/memory.h"

int main(int argc, char** argv) {
  bz::start_without_thread_caches(argv);
  int failures = 0;
  const auto check = [&](bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    failures += ok ? 0 : 1;
  };
  const char* raw = std::getenv("GLIBC_TUNABLES");
  const std::string tunables = raw ? raw : "";
  check(tunables.find("glibc.malloc.tcache_count=0") != std::string::npos,
        "the restarted process has the caches switched off in its environment");
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  // The kernel keeps 15 bytes of a name.
  check(comm == "ortak_thread_ca",
        ("the process is named after its program (it is \"" + comm + "\")").c_str());
  if (argc > 1) {
    check(tunables.find(argv[1]) != std::string::npos, "the tunables it was given are kept");
  }
#if !BZ_ADDRESS_SANITIZER
  // 100 blocks of 24 bytes freed: with a thread cache seven of them stay in it (counted as in
  // use); without one all go to the shared free lists.
  static std::array<void*, 100> blocks;
  for (auto& b : blocks) b = std::malloc(24);
  const std::size_t before = mallinfo2().fsmblks;
  for (auto* b : blocks) std::free(b);
  const std::size_t freed = mallinfo2().fsmblks - before;
  std::printf("NOTE %zu bytes of freed small blocks on the shared lists\n", freed);
  check(freed >= blocks.size() * 32, "every freed small block is on the shared free lists");
#endif
  return failures == 0 ? 0 : 1;
}
