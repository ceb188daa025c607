#include "ortak/memory.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include <system_error>
#include <thread>

namespace bz {
namespace {

// glibc raises its mapping threshold to the size of every mapped block that is freed, up to
// 32 MiB, so after the first connection's picture buffers are freed the next ones come from the
// pools and stay there. A fixed value keeps blocks of this size and above mapped on their own.
constexpr int MMAP_THRESHOLD = 128 * 1024;
// glibc gives up to eight pools per core to threads that contend; every reconnection starts new
// GStreamer, capture and sound threads, and each pool keeps its own free memory. Four pools keep
// allocation contention low for the few busy threads of a session.
constexpr int ARENA_MAX = 4;

constexpr const char* TUNABLES_VARIABLE = "GLIBC_TUNABLES";
constexpr std::string_view NO_THREAD_CACHE = "glibc.malloc.tcache_count=0";

}  // namespace

void start_without_thread_caches(char** argv) {
  const char* tunables = std::getenv(TUNABLES_VARIABLE);
  const std::string current = tunables ? tunables : "";
  // Whoever started us chose the cache size, or this is the second start.
  if (current.find("glibc.malloc.tcache_count=") != std::string::npos) {
    // A start through /proc/self/exe names the process "exe" in every process list (and each
    // thread it starts after it); it takes the name it was started by, as a plain start gives it.
    if (argv[0] && *argv[0]) {
      const std::string_view path = argv[0];
      const std::string name(path.substr(path.find_last_of('/') + 1));
      if (!name.empty()) prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    }
    return;
  }
  const std::string wanted =
      current.empty() ? std::string(NO_THREAD_CACHE) : current + ":" + std::string(NO_THREAD_CACHE);
  if (setenv(TUNABLES_VARIABLE, wanted.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not restarted: go on with the caches, and leave the environment as it was.
  if (tunables) {
    setenv(TUNABLES_VARIABLE, current.c_str(), 1);
  } else {
    unsetenv(TUNABLES_VARIABLE);
  }
}

void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
  mallopt(M_ARENA_MAX, ARENA_MAX);
}

void return_free_memory() { malloc_trim(0); }

void release_on_own_thread(const std::function<void()>& work) {
  try {
    std::thread(work).join();
  } catch (const std::system_error&) {
    work();  // no thread to be had: this thread's cache keeps what it frees
  }
  return_free_memory();
}

}  // namespace bz
