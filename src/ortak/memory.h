#pragma once
// How the process's memory allocator gives memory back. A host runs for days and builds a new
// peer connection, pipeline and set of worker threads for every reconnection; each of those
// threads allocates from the allocator's per-thread pools, and large picture buffers freed by one
// connection are otherwise kept for the next. Without these settings the resident size of an idle
// host grows by megabytes with every reconnection although almost nothing is still in use.

#include <functional>

namespace bz {

// Call first in main, before other threads run. glibc keeps a cache of freed small blocks in every
// thread, for that thread alone, and never trims it: with the host's seventy-odd long-lived
// threads (the blocking pool among them) each cache fills with blocks of the connections that
// thread served, and the host's memory grew with every reconnection (35–110 KB a round; flat
// without the caches). The caches can only be switched off when a process starts, so a process
// started with them starts itself again once without them (its environment says so, and programs
// it starts inherit that); where that cannot be done it goes on as it is.
void start_without_thread_caches(char** argv);

// Call once at start-up, before other threads run: large blocks are always mapped on their own
// and unmapped when freed, and the number of per-thread pools stays small.
void tune_allocator();

// Gives the pages that freed memory still occupies back to the system. Blocking (it walks every
// pool); call it on a blocking thread after a connection's objects have been released.
void return_free_memory();

// Runs `work` on a thread of its own, waits for it, and gives the free pages back. glibc keeps a
// few freed blocks of every small size in a cache of the thread that freed them, for that thread
// alone, and never trims them: a long-lived pool thread that frees a whole connection's objects
// keeps a cache full of them for good, and over the reconnections of a day every thread of the
// pool would. A thread that ends hands its cache back. Blocking; `work` must not throw.
void release_on_own_thread(const std::function<void()>& work);

}  // namespace bz
