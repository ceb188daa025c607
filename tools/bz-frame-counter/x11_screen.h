#pragma once
// One window over the whole X screen and the requests bz-frame-counter paints it with. Used from
// one thread only.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ortak/result.h"
#include "screen.h"

namespace bz::frame_counter {

class X11Screen final : public Screen {
 public:
  // Connects to $DISPLAY and maps an override-redirect window over the first screen.
  static Result<std::unique_ptr<X11Screen>> open();
  ~X11Screen() override;
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  int width() const override { return width_; }
  int height() const override { return height_; }

  // The scene goes into a server-side picture.
  void upload_scene(const Pixels& pixels, int width, int height) override;
  void show_scene(int source_x, int source_y, int top) override;
  // In one request, so that a grab sees all of it or none.
  void put(const Pixels& pixels, int x, int y, int width, int height) override;
  // Returns once the server has carried out every request sent so far.
  bool sync() override;

 private:
  X11Screen(xcb_connection_t* c, const xcb_screen_t* screen);
  void put_rows(xcb_drawable_t target, const Pixels& pixels, int x, int y, int width, int height);

  xcb_connection_t* c_;
  int width_;
  int height_;
  std::uint8_t depth_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t scene_ = 0;
};

}  // namespace bz::frame_counter
