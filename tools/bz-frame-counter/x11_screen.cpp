#include "x11_screen.h"

#include <algorithm>
#include <cstdlib>

#include "ortak/x11_connect_linux.h"

namespace bz::frame_counter {
namespace {

// Bits per pixel of ZPixmap images of `depth`, or 0 when the server has no such format.
int bits_per_pixel(const xcb_setup_t* setup, std::uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  }
  return 0;
}

}  // namespace

Result<std::unique_ptr<X11Screen>> X11Screen::open() {
  int number = 0;
  xcb_connection_t* c = bz::connect_x11(nullptr, &number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return fail("X ekranına bağlanılamadı (DISPLAY)");
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || it.data->root_depth != 24 ||
      bits_per_pixel(xcb_get_setup(c), it.data->root_depth) != 32) {
    xcb_disconnect(c);
    return fail("ekran 24 bit derinlikte ve 32 bit piksellerle değil");
  }
  return std::unique_ptr<X11Screen>(new X11Screen(c, it.data));
}

X11Screen::X11Screen(xcb_connection_t* c, const xcb_screen_t* screen)
    : c_(c),
      width_(screen->width_in_pixels),
      height_(screen->height_in_pixels),
      depth_(screen->root_depth) {
  window_ = xcb_generate_id(c_);
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c_, depth_, window_, screen->root, 0, 0, static_cast<std::uint16_t>(width_),
                    static_cast<std::uint16_t>(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  gc_ = xcb_generate_id(c_);
  const std::uint32_t no_exposures[] = {0};
  xcb_create_gc(c_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, no_exposures);
  xcb_map_window(c_, window_);
}

X11Screen::~X11Screen() {
  if (scene_ != 0) xcb_free_pixmap(c_, scene_);
  xcb_free_gc(c_, gc_);
  xcb_destroy_window(c_, window_);
  xcb_flush(c_);
  xcb_disconnect(c_);
}

void X11Screen::upload_scene(const Pixels& pixels, int width, int height) {
  if (scene_ != 0) xcb_free_pixmap(c_, scene_);
  scene_ = xcb_generate_id(c_);
  xcb_create_pixmap(c_, depth_, scene_, window_, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
  put_rows(scene_, pixels, 0, 0, width, height);
}

void X11Screen::show_scene(int source_x, int source_y, int top) {
  if (scene_ == 0 || top >= height_) return;
  xcb_copy_area(c_, scene_, window_, gc_, static_cast<std::int16_t>(source_x),
                static_cast<std::int16_t>(source_y), 0, static_cast<std::int16_t>(top),
                static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_ - top));
}

void X11Screen::put(const Pixels& pixels, int x, int y, int width, int height) {
  put_rows(window_, pixels, x, y, width, height);
}

// Splits the picture into requests that fit the server's request size; a picture that fits
// goes out whole, in one request.
void X11Screen::put_rows(xcb_drawable_t target, const Pixels& pixels, int x, int y, int width,
                         int height) {
  const std::size_t limit = std::size_t{xcb_get_maximum_request_length(c_)} * 4 - 64;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  const int rows_per_request = std::max(1, static_cast<int>(limit / row_bytes));
  for (int row = 0; row < height; row += rows_per_request) {
    const int rows = std::min(rows_per_request, height - row);
    const auto* data = reinterpret_cast<const std::uint8_t*>(pixels.data()) +
                       static_cast<std::size_t>(row) * row_bytes;
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc_, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(x),
                  static_cast<std::int16_t>(y + row), 0, depth_,
                  static_cast<std::uint32_t>(rows * row_bytes), data);
  }
}

bool X11Screen::sync() {
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
  std::free(reply);
  return reply != nullptr && !xcb_connection_has_error(c_);
}

}  // namespace bz::frame_counter
