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
#include <optional>
#include <string>

#include "ortak/x11_display.h"

namespace bz {

// Connects to `display`; with null to the display set_x11_display named (with its cookie when it
// has one), else to $DISPLAY. The connection is in error, as xcb gives it, when that fails or the
// named session has no display.
inline xcb_connection_t* connect_x11(const char* display, int* screen_number) {
  const std::optional<X11Display> named = display ? std::nullopt : x11_display();
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  if (!named) return xcb_connect(display, screen_number);
  // A name xcb cannot parse gives its connection in error, which the callers test and
  // disconnect like any other (an empty name would mean $DISPLAY to xcb).
  if (named->name.empty()) return xcb_connect(":", screen_number);
  if (!named->cookie) return xcb_connect(named->name.c_str(), screen_number);
  std::string data = *named->cookie;
  char method[] = "MIT-MAGIC-COOKIE-1";
  xcb_auth_info_t auth{static_cast<int>(sizeof method - 1), method, static_cast<int>(data.size()),
                       data.data()};
  return xcb_connect_to_display_with_auth_info(named->name.c_str(), &auth, screen_number);
}

}  // namespace bz
