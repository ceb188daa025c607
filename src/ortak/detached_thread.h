#pragma once
// Starts a plain thread that runs on by itself after this call. Its callers cannot go on without
// the thread (a session without its worker), so a thread the system refuses to start stops the
// program, with `what` naming the thread in the message.

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ortak/fatal.h"

namespace bz {

template <class F, class... Args>
void start_detached_thread(std::string_view what, F&& f, Args&&... args) {
  try {
    std::thread(std::forward<F>(f), std::forward<Args>(args)...).detach();
  } catch (const std::system_error& e) {
    fatal(std::string(what) + " ba\u015flat\u0131lamad\u0131: " + e.what());
  }
}

}  // namespace bz
