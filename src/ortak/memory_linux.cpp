#include "ortak/memory.h"

#include <malloc.h>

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

}  // namespace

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
