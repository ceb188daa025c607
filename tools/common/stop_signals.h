#pragma once
// SIGINT and SIGTERM end the development tools in an orderly way: each tool blocks them before it
// starts any thread (so every thread inherits the mask) and takes them itself with sigwait or
// sigtimedwait at a point where stopping is safe.

#include <signal.h>

namespace bz::tools {

// Blocks the two stop signals for the calling thread and the threads it starts; returns the set
// to wait on.
inline sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

}  // namespace bz::tools
