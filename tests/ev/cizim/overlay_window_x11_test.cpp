// Under a private Xvfb server (started by the test script): the overlay thread with its real X
// window over a test window. The strokes show on the screen in their colours, a click on them
// reaches the window below, "clear" takes them off and closing removes the window.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ev/cizim/drawing_overlay.h"

namespace bz::cizim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t BELOW = 0x404040;  // the test window's grey

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The test's own connection: a grey window over the whole screen that records button presses.
class Screen {
 public:
  Screen() {
    c_ = xcb_connect(nullptr, nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {BELOW, 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, width(), height(), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
  }
  ~Screen() { xcb_disconnect(c_); }

  std::uint16_t width() const { return screen_->width_in_pixels; }
  std::uint16_t height() const { return screen_->height_in_pixels; }

  // The root window's pixel as 0xRRGGBB (Xvfb's 24-bit TrueColor).
  std::uint32_t pixel(int x, int y) {
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr),
        &std::free);
    if (!image) return 0xffffffff;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(image.get()), 4);
    return value & 0xffffff;
  }

  bool pixel_becomes(int x, int y, std::uint32_t want) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      if (pixel(x, y) == want) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void click(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

  // The next button press on the test window, within 5 s.
  std::optional<std::pair<int, int>> press() {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        Reply<xcb_generic_event_t> owned(e, &std::free);
        if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) {
          const auto* p = reinterpret_cast<xcb_button_press_event_t*>(e);
          if (p->event == window_) return std::pair{int{p->event_x}, int{p->event_y}};
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // How many of the root's children have `name` as their `property`, mapped or not.
  int windows_named(const std::string& name, xcb_atom_t property = XCB_ATOM_WM_NAME) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr), &std::free);
    int n = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      Reply<xcb_get_property_reply_t> title(
          xcb_get_property_reply(
              c_, xcb_get_property(c_, 0, children[i], property, XCB_ATOM_ANY, 0, 256), nullptr),
          &std::free);
      if (!title) continue;
      const std::string value(static_cast<const char*>(xcb_get_property_value(title.get())),
                              xcb_get_property_value_length(title.get()));
      n += value == name;
    }
    return n;
  }

 private:
  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
  xcb_window_t window_;
};

TEST(OverlayWindowX11, StrokesShowInTheirColourClicksPassAndCloseRemovesTheWindow) {
  Screen screen;
  const int w = screen.width(), h = screen.height();
  ASSERT_TRUE(screen.pixel_becomes(w / 2, h / 2, BELOW));

  auto area = std::make_shared<baglanti::SharedCaptureArea>();
  *area->lock() = {0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  auto [sender, receiver] = make_drawing_channel();
  std::thread overlay(drawing_overlay_thread, std::move(receiver), area);

  // A green line across the middle and a blue dot.
  ASSERT_TRUE(
      sender.try_send(Stroke{.id = 1, .colour = 2, .points = {{0.1f, 0.5f}, {0.9f, 0.5f}}}));
  ASSERT_TRUE(sender.try_send(Stroke{.id = 2, .colour = 3, .points = {{0.25f, 0.25f}}}));
  EXPECT_TRUE(screen.pixel_becomes(w / 2, h / 2, 0x14be5a));
  EXPECT_EQ(screen.pixel(w / 4, h / 4), 0x1e78ffu);
  EXPECT_EQ(screen.pixel(w / 2, h / 2 - 10), BELOW);  // only the painted pixels cover
  EXPECT_EQ(screen.pixel(w / 20, h / 2), BELOW);
  EXPECT_EQ(screen.windows_named("Brisundal çizim"), 1);
  // Both halves of the class (instance and class name, each ending in a NUL).
  EXPECT_EQ(
      screen.windows_named(std::string("BrisundalCizim\0BrisundalCizim\0", 30), XCB_ATOM_WM_CLASS),
      1);

  // A click right on the line goes to the window below it.
  screen.click(w / 2, h / 2);
  const auto press = screen.press();
  ASSERT_TRUE(press);
  EXPECT_EQ(*press, (std::pair{w / 2, h / 2}));

  // Cleared: the window below shows again, and the window stays for the next stroke.
  ASSERT_TRUE(sender.try_send(ClearDrawing{}));
  EXPECT_TRUE(screen.pixel_becomes(w / 2, h / 2, BELOW));
  EXPECT_EQ(screen.pixel(w / 4, h / 4), BELOW);
  EXPECT_EQ(screen.windows_named("Brisundal çizim"), 1);
  ASSERT_TRUE(sender.try_send(Stroke{.id = 3, .colour = 0, .points = {{0.5f, 0.5f}}}));
  EXPECT_TRUE(screen.pixel_becomes(w / 2, h / 2, 0xe61e28));

  // The captured area moves to the right half: the drawing follows it, scaled.
  *area->lock() = {w / 2, 0, static_cast<std::uint32_t>(w - w / 2), static_cast<std::uint32_t>(h)};
  EXPECT_TRUE(screen.pixel_becomes(w / 2 + (w - w / 2) / 2, h / 2, 0xe61e28));
  EXPECT_TRUE(screen.pixel_becomes(w / 2, h / 2, BELOW));

  // Closed: the window is gone.
  { auto closed = std::move(sender); }
  overlay.join();
  EXPECT_EQ(screen.windows_named("Brisundal çizim"), 0);
  EXPECT_TRUE(screen.pixel_becomes(w / 2 + (w - w / 2) / 2, h / 2, BELOW));
  EXPECT_EQ(stroke_store().count(), 0u);
}

}  // namespace
}  // namespace bz::cizim
