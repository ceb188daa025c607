// The overlay window on X: an override-redirect window on a connection of the overlay thread's
// own. Without a compositor an X window cannot be see-through, so its bounding shape (SHAPE
// extension) is exactly the painted pixels, and its input shape is empty, so every click goes to
// the window below. Its picture is its background pixmap, which the server repaints by itself on
// every exposure.

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "ev/cizim/overlay_window.h"
#include "ortak/x11_screen_linux.h"

namespace bz::cizim {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view TITLE = "Brisundal çizim";
// Instance and class name, each ending in a NUL: the sv suffix keeps the size past the first NUL.
constexpr std::string_view CLASS = "BrisundalCizim\0BrisundalCizim\0"sv;

std::uint16_t clamp16(std::uint32_t v) {
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(v, 1, 32767));
}
std::int16_t clamp_pos(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// A pixel value of the root visual for an RGB colour.
std::uint32_t pixel_of(const xcb_visualtype_t& visual, StrokeRgb rgb) {
  const auto channel = [](std::uint32_t mask, std::uint8_t value) -> std::uint32_t {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t scaled =
        bits >= 8 ? std::uint32_t{value} << (bits - 8) : std::uint32_t{value} >> (8 - bits);
    return (scaled << shift) & mask;
  };
  return channel(visual.red_mask, rgb.r) | channel(visual.green_mask, rgb.g) |
         channel(visual.blue_mask, rgb.b);
}

class X11OverlayWindow final : public OverlayWindow {
 public:
  X11OverlayWindow(xcb_connection_t* c, const xcb_screen_t& screen, const xcb_visualtype_t& visual)
      : c_(c), screen_(screen), visual_(visual) {}
  // Returns once the server has taken the window away, so a closed overlay is gone for every
  // other client too.
  ~X11OverlayWindow() override {
    if (window_) xcb_destroy_window(c_, window_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
  }
  X11OverlayWindow(const X11OverlayWindow&) = delete;
  X11OverlayWindow& operator=(const X11OverlayWindow&) = delete;

  bool create(const baglanti::CaptureArea& area) {
    area_ = area;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
    const xcb_void_cookie_t made = xcb_create_window_checked(
        c_, XCB_COPY_FROM_PARENT, window_, screen_.root, clamp_pos(area.left), clamp_pos(area.top),
        clamp16(area.width), clamp16(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen_.root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    if (xcb_generic_error_t* error = xcb_request_check(c_, made)) {
      std::free(error);
      window_ = 0;
      return false;
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(TITLE.size()), TITLE.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(CLASS.size()), CLASS.data());
    // No input region: the pointer goes through to whatever lies below.
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         window_, 0, 0, 0, nullptr);
    xcb_flush(c_);
    return true;
  }

  void service() override {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
  }

  void move_to(const baglanti::CaptureArea& area) override {
    area_ = area;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(clamp_pos(area.left)),
                                    static_cast<std::uint32_t>(clamp_pos(area.top)),
                                    clamp16(area.width), clamp16(area.height)};
    xcb_configure_window(c_, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c_);
  }

  void show() override {
    xcb_map_window(c_, window_);
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(c_);
  }

  void hide() override {
    xcb_unmap_window(c_, window_);
    xcb_flush(c_);
  }

  void paint(const OverlayRaster& picture) override {
    const auto w = static_cast<std::uint16_t>(std::min<std::uint32_t>(picture.width(), 32767));
    const auto h = static_cast<std::uint16_t>(std::min<std::uint32_t>(picture.height(), 32767));
    // The picture: each colour filled through a one-bit mask of its pixels.
    const xcb_pixmap_t content = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_.root_depth, content, window_, w, h);
    for (std::uint8_t colour = 0; colour < STROKE_COLOURS.size(); ++colour) {
      const auto value = static_cast<std::uint8_t>(colour + 1);
      const xcb_pixmap_t mask = bitmap(picture, w, h, [&](std::uint8_t p) { return p == value; });
      if (!mask) continue;
      const std::uint32_t gc_values[] = {pixel_of(visual_, STROKE_COLOURS[colour]), mask};
      const xcb_gcontext_t gc = xcb_generate_id(c_);
      xcb_create_gc(c_, gc, content, XCB_GC_FOREGROUND | XCB_GC_CLIP_MASK, gc_values);
      const xcb_rectangle_t all{0, 0, w, h};
      xcb_poly_fill_rectangle(c_, content, gc, 1, &all);
      xcb_free_gc(c_, gc);
      xcb_free_pixmap(c_, mask);
    }
    const xcb_pixmap_t shape = bitmap(picture, w, h, [](std::uint8_t p) { return p != 0; });
    if (shape) {
      xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window_, 0, 0, shape);
      xcb_free_pixmap(c_, shape);
    } else {
      xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                           window_, 0, 0, 0, nullptr);
    }
    const std::uint32_t background[] = {content};
    xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXMAP, background);
    xcb_free_pixmap(c_, content);  // the window keeps its own reference
    xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
    xcb_flush(c_);
  }

 private:
  // A one-bit pixmap of w × h with the pixels that `take` selects set; 0 when none is.
  template <class Take>
  xcb_pixmap_t bitmap(const OverlayRaster& picture, std::uint16_t w, std::uint16_t h, Take take) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const std::uint32_t pad = std::max<std::uint32_t>(setup->bitmap_format_scanline_pad, 8);
    const std::size_t stride = ((std::size_t{w} + pad - 1) / pad) * (pad / 8);
    const bool lsb_bits = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<std::uint8_t> bits(stride * h, 0);
    bool any = false;
    for (std::uint16_t y = 0; y < h; ++y) {
      const std::uint8_t* row = picture.pixels().data() + std::size_t{y} * picture.width();
      std::uint8_t* out = bits.data() + stride * y;
      for (std::uint16_t x = 0; x < w; ++x) {
        if (!take(row[x])) continue;
        any = true;
        out[x / 8] |= lsb_bits ? std::uint8_t(1u << (x % 8)) : std::uint8_t(0x80u >> (x % 8));
      }
    }
    if (!any) return 0;
    // With units wider than a byte, the units' bytes follow the image byte order.
    const std::size_t unit = setup->bitmap_format_scanline_unit / 8;
    if (unit > 1 && (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != lsb_bits) {
      for (std::size_t i = 0; i + unit <= bits.size(); i += unit) {
        std::reverse(bits.begin() + static_cast<std::ptrdiff_t>(i),
                     bits.begin() + static_cast<std::ptrdiff_t>(i + unit));
      }
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, pixmap, window_, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    const std::uint32_t values[] = {1, 0};
    xcb_create_gc(c_, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values);
    // In bands that fit one request.
    const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c_)} * 4 - 64;
    const std::size_t band = std::max<std::size_t>(1, max_bytes / std::max<std::size_t>(stride, 1));
    for (std::size_t y = 0; y < h; y += band) {
      const std::size_t rows = std::min<std::size_t>(band, h - y);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_XY_PIXMAP, pixmap, gc, w, static_cast<std::uint16_t>(rows),
                    0, static_cast<std::int16_t>(y), 0, 1,
                    static_cast<std::uint32_t>(stride * rows), bits.data() + stride * y);
    }
    xcb_free_gc(c_, gc);
    return pixmap;
  }

  xcb_connection_t* c_;
  const xcb_screen_t& screen_;
  const xcb_visualtype_t& visual_;
  baglanti::CaptureArea area_;
  xcb_window_t window_ = 0;
};

bool has_input_shapes(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shape_id);
  if (!ext || !ext->present) return false;
  std::unique_ptr<xcb_shape_query_version_reply_t, decltype(&std::free)> v(
      xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr), &std::free);
  // Input shapes came with SHAPE 1.1.
  return v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 1));
}

}  // namespace

std::unique_ptr<OverlayWindow> create_overlay_window(const baglanti::CaptureArea& area) {
  Result<X11Screen> x = open_x11_screen();
  // Without input shapes the window would catch the clicks meant for the windows below.
  if (!x || x->root_visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
      !has_input_shapes(x->connection.get())) {
    return nullptr;
  }
  auto window =
      std::make_unique<X11OverlayWindow>(x->connection.release(), *x->screen, *x->root_visual);
  if (!window->create(area)) return nullptr;
  return window;
}

}  // namespace bz::cizim
