// bz-x-test-window: a window over the whole X screen for the end-to-end tests. Its left half is
// painted one colour and its right half another (so a test can tell the screen in the video), it
// takes the input focus, and it writes every pointer, button and key event it receives to FILE as
// one JSON object per line, flushed at once:
//
//   {"event":"ready","width":W,"height":H}                   once mapped, painted and focused
//   {"event":"motion","x":X,"y":Y}                           root-window pixels
//   {"event":"button_press"|"button_release","button":N,"x":X,"y":Y}
//   {"event":"key_press"|"key_release","keycode":N,"keysym":N}   keysym of the key's first column
//
//   bz-x-test-window FILE
//
// It runs until it is killed or the server goes away.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t LEFT_COLOUR = 0xE62828;   // red
constexpr std::uint32_t RIGHT_COLOUR = 0x2828E6;  // blue

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Recorder {
 public:
  explicit Recorder(const char* path) : file_(std::fopen(path, "w")) {}
  ~Recorder() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool ok() const { return file_ != nullptr; }
  void line(const std::string& text) {
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

// The first keysym of every keycode, read once: the test's keyboard map does not change.
class KeyMap {
 public:
  explicit KeyMap(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    min_ = setup->min_keycode;
    const std::uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    if (!reply) return;
    per_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  }

  std::uint32_t first_keysym(xcb_keycode_t code) const {
    const std::size_t at = static_cast<std::size_t>(code - min_) * per_;
    return code >= min_ && at < syms_.size() ? syms_[at] : 0;
  }

 private:
  xcb_keycode_t min_ = 0;
  std::uint8_t per_ = 0;
  std::vector<xcb_keysym_t> syms_;
};

void paint(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, std::uint16_t width,
           std::uint16_t height) {
  const std::uint16_t half = width / 2;
  const xcb_rectangle_t left{0, 0, half, height};
  const xcb_rectangle_t right{static_cast<std::int16_t>(half), 0,
                              static_cast<std::uint16_t>(width - half), height};
  std::uint32_t colour = LEFT_COLOUR;
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  xcb_poly_fill_rectangle(c, window, gc, 1, &left);
  colour = RIGHT_COLOUR;
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  xcb_poly_fill_rectangle(c, window, gc, 1, &right);
  xcb_flush(c);
}

std::string pointer_line(const char* event, int x, int y) {
  return std::string(R"({"event":")") + event + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
         std::to_string(y) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bz-x-test-window FILE\n");
    return 2;
  }
  Recorder out(argv[1]);
  if (!out.ok()) {
    std::perror(argv[1]);
    return 1;
  }
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "bz-x-test-window: no X server\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  const xcb_screen_t* screen = it.data;
  const std::uint16_t width = screen->width_in_pixels;
  const std::uint16_t height = screen->height_in_pixels;
  const KeyMap keys(c);

  // No window manager runs on the test server: an override-redirect window keeps its place.
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  xcb_map_window(c, window);
  xcb_flush(c);

  bool ready = false;
  for (;;) {
    std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(xcb_wait_for_event(c));
    if (!event) break;  // the server is gone
    switch (event->response_type & 0x7f) {
      case XCB_EXPOSE:
        paint(c, window, gc, width, height);
        if (!ready) {
          xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
          // A round trip: the focus and the painting are done before the test is told.
          Reply<xcb_get_input_focus_reply_t> focus(
              xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
          ready = true;
          out.line(R"({"event":"ready","width":)" + std::to_string(width) + R"(,"height":)" +
                   std::to_string(height) + "}");
        }
        break;
      case XCB_MOTION_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event.get());
        out.line(pointer_line("motion", e->root_x, e->root_y));
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event.get());
        const bool press = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
        out.line(R"({"event":")" + std::string(press ? "button_press" : "button_release") +
                 R"(","button":)" + std::to_string(e->detail) + R"(,"x":)" +
                 std::to_string(e->root_x) + R"(,"y":)" + std::to_string(e->root_y) + "}");
        break;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
        out.line(R"({"event":")" + std::string(press ? "key_press" : "key_release") +
                 R"(","keycode":)" + std::to_string(e->detail) + R"(,"keysym":)" +
                 std::to_string(keys.first_keysym(e->detail)) + "}");
        break;
      }
      default:
        break;
    }
  }
  xcb_disconnect(c);
  return 0;
}
