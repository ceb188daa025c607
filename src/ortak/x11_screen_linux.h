#pragma once
// An X connection of a window thread's own, with the screen it names and that screen's root
// visual: what a thread needs before it can make a window drawn in the root's pixel format.
//
// Header only, like x11_connect_linux.h: the library that includes it links XCB, ortak does not.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <utility>

#include "ortak/x11_connect_linux.h"

namespace bz {

struct X11Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using X11Connection = std::unique_ptr<xcb_connection_t, X11Disconnect>;

struct X11Screen {
  X11Connection connection;
  // Both point into the connection's set-up data and live as long as the connection.
  const xcb_screen_t* screen = nullptr;
  const xcb_visualtype_t* root_visual = nullptr;
};

// The visual type of the screen's root window; nothing when the server does not list it.
inline const xcb_visualtype_t* root_visual_of(const xcb_screen_t& screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen.root_visual) return v.data;
    }
  }
  return nullptr;
}

// Connects to `display` ($DISPLAY when null) through connect_x11 and finds the screen the display
// name selects and its root visual. Nothing, with the connection closed, when the server cannot
// be reached or the screen or its root visual is missing.
inline std::optional<X11Screen> open_x11_screen(const char* display = nullptr) {
  int screen_number = 0;
  X11Connection connection(connect_x11(display, &screen_number));
  if (xcb_connection_has_error(connection.get())) return std::nullopt;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return std::nullopt;
  const xcb_visualtype_t* visual = root_visual_of(*it.data);
  if (!visual) return std::nullopt;
  return X11Screen{std::move(connection), it.data, visual};
}

}  // namespace bz
