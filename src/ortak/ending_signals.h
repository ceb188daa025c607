#pragma once
// SIGTERM (a service manager's stop, a shutdown) and SIGINT as a request to end that one thread
// reads at a point of its choosing, instead of the default action ending the process wherever its
// threads happen to be.

#include <chrono>

#include "ortak/unique_fd.h"

namespace bz {

class EndingSignals final {
 public:
  // Blocks both signals in the calling thread, and so in every thread it starts afterwards: make
  // it before any other thread exists.
  EndingSignals();

  // True when one of them has arrived, at once or within `limit`; each arrival is reported once.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  UniqueFd fd_;
};

}  // namespace bz
