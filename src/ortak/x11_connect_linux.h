#pragma once
// Opening an X connection from any thread of this process.
//
// xcb_connect finds the X authority file through libXau, which keeps the file's name in a static
// buffer that its first calls free and allocate again without a lock. Threads that connect at the
// same moment (a new connection starts the capture, clipboard, input and drawing threads together)
// can write the name into a buffer another thread has just freed, which corrupts the heap. The
// connections are therefore opened one at a time.

#include <xcb/xcb.h>

#include <mutex>

namespace bz {

inline xcb_connection_t* connect_x11(const char* display, int* screen_number) {
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  return xcb_connect(display, screen_number);
}

}  // namespace bz
