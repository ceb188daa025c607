// Under a private Xvfb server (started by the test script): the input thread with the X test
// extension, from "giris" texts to the events a focused X window receives.

#include <poll.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ev/giris/input_injector.h"

namespace bz::giris {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto LIMIT = 10s;

// What the test window saw of one key or button.
struct Seen {
  std::uint8_t type = 0;  // XCB_KEY_PRESS … XCB_BUTTON_RELEASE
  std::uint8_t detail = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// A focused window over the whole screen on a connection of the test's own.
class TestWindow {
 public:
  TestWindow() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {
        1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, width_, height_, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    mapped_ = wait_for_map();
    if (!mapped_) return;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // sync
    load_keymap();
  }
  ~TestWindow() { xcb_disconnect(c_); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool ok() const { return mapped_ && !keysyms_.empty(); }
  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }

  // The first keysym of a keycode in the server's keymap.
  std::uint32_t keysym(std::uint8_t keycode) const {
    const std::size_t at = std::size_t(keycode - min_keycode_) * per_keycode_;
    return at < keysyms_.size() ? keysyms_[at] : 0;
  }

  // The next key or button event on the window, waiting at most LIMIT.
  std::optional<Seen> next_input() {
    const auto deadline = Clock::now() + LIMIT;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(e, &std::free);
        const std::uint8_t type = e->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
          const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
          return Seen{type, k->detail, k->event_x, k->event_y};
        }
        if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
          const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
          return Seen{type, b->detail, b->event_x, b->event_y};
        }
      }
      if (!wait_readable(deadline)) return std::nullopt;
    }
  }

  // Waits until the pointer is at (x, y) of the root window; false after LIMIT.
  bool pointer_reaches(std::int16_t x, std::int16_t y) {
    const auto deadline = Clock::now() + LIMIT;
    for (;;) {
      xcb_query_pointer_reply_t* p =
          xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
      const bool there = p != nullptr && p->root_x == x && p->root_y == y;
      last_pointer_ = p ? std::to_string(p->root_x) + "," + std::to_string(p->root_y) : "?";
      std::free(p);
      if (there) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);  // polling interval of the wait, not a wait in itself
    }
  }
  const std::string& last_pointer() const { return last_pointer_; }

 private:
  bool wait_readable(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(left.count())) > 0;
  }

  bool wait_for_map() {
    const auto deadline = Clock::now() + LIMIT;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(e);
        if (mapped) return true;
      }
      if (!wait_readable(deadline)) return false;
    }
  }

  void load_keymap() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    min_keycode_ = setup->min_keycode;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_,
        xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                 setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (map == nullptr) return;
    per_keycode_ = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    std::free(map);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  bool mapped_ = false;
  std::uint8_t min_keycode_ = 8;
  std::size_t per_keycode_ = 1;
  std::vector<std::uint32_t> keysyms_;
  std::string last_pointer_;
};

class XTestInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.ok()) << "no test window on DISPLAY";
    *area_->lock() = baglanti::CaptureArea{0, 0, window_.width(), window_.height()};
    auto [sender, receiver] = make_input_channel();
    sender_.emplace(std::move(sender));
    thread_ = std::thread(input_injector, std::move(receiver), area_, open_xtest_input_sink);
  }
  void TearDown() override { end_channel(); }

  void send(const std::string& text) { ASSERT_TRUE(sender_->try_send(text)); }
  void end_channel() {
    sender_.reset();
    if (thread_.joinable()) thread_.join();
  }

  // Expects the next key or button event of the window.
  void expect_next(std::uint8_t type, std::uint8_t detail) {
    const auto seen = window_.next_input();
    ASSERT_TRUE(seen.has_value()) << "no event within the limit";
    EXPECT_EQ(seen->type, type);
    EXPECT_EQ(seen->detail, detail);
  }

  TestWindow window_;
  std::shared_ptr<baglanti::SharedCaptureArea> area_ =
      std::make_shared<baglanti::SharedCaptureArea>();
  std::optional<InputSender> sender_;
  std::thread thread_;
};

TEST_F(XTestInjection, KeysArriveAsTheirKeysyms) {
  struct Case {
    const char* code;
    std::uint32_t keysym;
  };
  const Case keys[] = {
      {"KeyA", 0x61},          {"KeyQ", 0x71},           {"KeyM", 0x6d},      {"Digit1", 0x31},
      {"Digit0", 0x30},        {"Minus", 0x2d},          {"Space", 0x20},     {"Enter", 0xff0d},
      {"Escape", 0xff1b},      {"Backspace", 0xff08},    {"Tab", 0xff09},     {"F1", 0xffbe},
      {"F12", 0xffc9},         {"ArrowLeft", 0xff51},    {"ArrowUp", 0xff52}, {"Home", 0xff50},
      {"PageDown", 0xff56},    {"Insert", 0xff63},       {"Delete", 0xffff},  {"ShiftLeft", 0xffe1},
      {"ControlLeft", 0xffe3}, {"ControlRight", 0xffe4}, {"AltLeft", 0xffe9}, {"MetaLeft", 0xffeb},
      {"ContextMenu", 0xff67},
  };
  for (const Case& k : keys) {
    SCOPED_TRACE(k.code);
    send(std::string(R"({"t":"tus","k":")") + k.code + R"(","d":true})");
    send(std::string(R"({"t":"tus","k":")") + k.code + R"("})");
    const auto down = window_.next_input();
    ASSERT_TRUE(down.has_value()) << "no key press within the limit";
    EXPECT_EQ(down->type, XCB_KEY_PRESS);
    EXPECT_EQ(window_.keysym(down->detail), k.keysym) << "keycode " << int(down->detail);
    const auto up = window_.next_input();
    ASSERT_TRUE(up.has_value()) << "no key release within the limit";
    EXPECT_EQ(up->type, XCB_KEY_RELEASE);
    EXPECT_EQ(up->detail, down->detail);
  }
}

TEST_F(XTestInjection, RefusedKeysInjectNothing) {
  send(R"({"t":"tus","k":"F01","d":true})");
  send(R"({"t":"tus","k":"F13","d":true})");
  send(R"({"t":"tus","k":"Keya","d":true})");
  send(R"({"t":"tus","k":"KeyZ","d":true})");  // the marker that ends the wait
  send(R"({"t":"tus","k":"KeyZ"})");
  const auto first = window_.next_input();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(window_.keysym(first->detail), 0x7au) << "something came before KeyZ";
  expect_next(XCB_KEY_RELEASE, first->detail);
}

TEST_F(XTestInjection, ThePointerLandsOnTheAddressedPixel) {
  send(R"({"t":"fare","x":1,"y":1})");
  EXPECT_TRUE(window_.pointer_reaches(window_.width() - 1, window_.height() - 1))
      << "pointer at " << window_.last_pointer();
  send(R"({"t":"fare","x":0,"y":0})");
  EXPECT_TRUE(window_.pointer_reaches(0, 0)) << "pointer at " << window_.last_pointer();

  // A captured area that does not start at the origin (one screen of several): 0.5 of 201
  // pixels is the 100th after its left edge.
  *area_->lock() = baglanti::CaptureArea{100, 50, 201, 101};
  send(R"({"t":"fare","x":0.5,"y":0.25})");
  EXPECT_TRUE(window_.pointer_reaches(200, 75)) << "pointer at " << window_.last_pointer();
  send(R"({"t":"fare","x":1.5,"y":0.25})");  // out of range: dropped
  send(R"({"t":"fare","x":1,"y":1})");
  EXPECT_TRUE(window_.pointer_reaches(300, 150)) << "pointer at " << window_.last_pointer();
}

TEST_F(XTestInjection, ClicksAndWheelArriveAtThePointer) {
  send(R"({"t":"fare","x":0.25,"y":0.5})");
  const auto x = static_cast<std::int16_t>(0.25 * (window_.width() - 1) + 0.5);
  const auto y = static_cast<std::int16_t>(0.5 * (window_.height() - 1) + 0.5);
  ASSERT_TRUE(window_.pointer_reaches(x, y)) << "pointer at " << window_.last_pointer();

  send(R"({"t":"dugme","b":0,"d":true})");
  send(R"({"t":"dugme","b":0,"d":false})");
  send(R"({"t":"dugme","b":2,"d":true})");
  send(R"({"t":"dugme","b":2})");
  send(R"({"t":"dugme","b":1,"d":true})");
  send(R"({"t":"dugme","b":1})");
  send(R"({"t":"teker","dy":2})");
  send(R"({"t":"teker","dy":-1})");
  const auto press = window_.next_input();
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->type, XCB_BUTTON_PRESS);
  EXPECT_EQ(press->detail, 1);
  EXPECT_EQ(press->x, x);
  EXPECT_EQ(press->y, y);
  expect_next(XCB_BUTTON_RELEASE, 1);
  expect_next(XCB_BUTTON_PRESS, 3);
  expect_next(XCB_BUTTON_RELEASE, 3);
  expect_next(XCB_BUTTON_PRESS, 2);
  expect_next(XCB_BUTTON_RELEASE, 2);
  for (int step = 0; step < 2; ++step) {
    expect_next(XCB_BUTTON_PRESS, 4);
    expect_next(XCB_BUTTON_RELEASE, 4);
  }
  expect_next(XCB_BUTTON_PRESS, 5);
  expect_next(XCB_BUTTON_RELEASE, 5);
}

TEST_F(XTestInjection, WhatIsStillPressedIsReleasedWhenTheChannelEnds) {
  send(R"({"t":"tus","k":"ShiftLeft","d":true})");
  send(R"({"t":"dugme","b":0,"d":true})");
  const auto shift = window_.next_input();
  ASSERT_TRUE(shift.has_value());
  EXPECT_EQ(shift->type, XCB_KEY_PRESS);
  EXPECT_EQ(window_.keysym(shift->detail), 0xffe1u);
  expect_next(XCB_BUTTON_PRESS, 1);

  end_channel();
  expect_next(XCB_KEY_RELEASE, shift->detail);
  expect_next(XCB_BUTTON_RELEASE, 1);
}

}  // namespace
}  // namespace bz::giris
