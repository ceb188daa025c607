#pragma once
// The surface bz-frame-counter paints on: the whole X screen or, in a Wayland session, a
// full-screen window of the compositor. Used from one thread only.

#include "pictures.h"

namespace bz::frame_counter {

class Screen {
 public:
  virtual ~Screen() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;

  // Keeps `pixels` (width × height) as the scene that show_scene copies from.
  virtual void upload_scene(const Pixels& pixels, int width, int height) = 0;
  // Copies the scene from (source_x, source_y) onto the screen at (0, top), as wide as the
  // screen and down to its bottom.
  virtual void show_scene(int source_x, int source_y, int top) = 0;
  // Paints `pixels` (width × height) at (x, y): a capture sees all of it or none.
  virtual void put(const Pixels& pixels, int x, int y, int width, int height) = 0;
  // Sends what was painted since the last call and returns once the display server has taken
  // it; false when the connection is lost.
  virtual bool sync() = 0;
  // Longest time in ns the painter may wait before its next sync(), even with nothing to paint,
  // so that the display server's requests are answered; -1 for no limit.
  virtual long long idle_sync_ns() const { return -1; }
};

}  // namespace bz::frame_counter
