// The connection bar on X: an override-redirect window on a connection of the bar thread's own,
// like the other windows the host shows over the desktop. Override-redirect keeps window managers
// from decorating, moving, closing (Alt+F4) or focusing it; the bar thread raises it again every
// pass. Its picture is drawn in memory (bar_picture.h) and put on the window whole.
//
// Keyboard: the edit field takes the keyboard only while the person uses it. With the server's
// default focus (the pointer's window) keys reach the bar while the pointer is over it; when a
// window manager has given the focus to a window, a click into the edit field takes the focus and
// leaving the bar gives it back, so the technician's typing never stays caught in the bar.

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ajan/bar_picture.h"
#include "ajan/bar_window.h"
#include "ortak/utf8.h"
#include "ortak/x11_screen_linux.h"

namespace bz::ajan {
namespace {

constexpr int FONT_PIXELS = 13;
// Keeps a held key from growing the field without end.
constexpr std::size_t EDIT_MAX_CHARS = 32767;
// Instance and class name, each ending in a zero byte.
constexpr std::string_view CLASS{"BrisundalCubuk\0BrisundalCubuk\0", 30};

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

struct Keyboard {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  ~Keyboard() {
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
};

// The keyboard's layout as the server has it; nothing when the server lacks XKB (then the edit
// field takes no keys, but the bar and its buttons still work).
std::unique_ptr<Keyboard> load_keyboard(xcb_connection_t* c) {
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                   nullptr)) {
    return nullptr;
  }
  auto keyboard = std::make_unique<Keyboard>();
  keyboard->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!keyboard->context) return nullptr;
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
  if (device < 0) return nullptr;
  keyboard->keymap =
      xkb_x11_keymap_new_from_device(keyboard->context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keyboard->keymap) return nullptr;
  keyboard->state = xkb_x11_state_new_from_device(keyboard->keymap, c, device);
  if (!keyboard->state) return nullptr;
  return keyboard;
}

// The primary monitor's rectangle (the first one when none is primary), else the whole screen.
BarRect primary_monitor(xcb_connection_t* c, const xcb_screen_t& screen) {
  BarRect whole{0, 0, screen.width_in_pixels, screen.height_in_pixels};
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return whole;
  Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen.root, 1), nullptr));
  if (!monitors) return whole;
  std::optional<BarRect> first;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const BarRect r{it.data->x, it.data->y, it.data->width, it.data->height};
    if (it.data->primary) return r;
    if (!first) first = r;
  }
  return first.value_or(whole);
}

std::uint8_t bits_per_pixel(xcb_connection_t* c, std::uint8_t depth) {
  for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth) return f.data->bits_per_pixel;
  }
  return 0;
}

std::uint32_t pixel_of(const xcb_visualtype_t& visual, std::uint32_t rgb) {
  const auto channel = [](std::uint32_t mask, std::uint32_t value) -> std::uint32_t {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
  };
  return channel(visual.red_mask, (rgb >> 16) & 0xFF) |
         channel(visual.green_mask, (rgb >> 8) & 0xFF) | channel(visual.blue_mask, rgb & 0xFF);
}

void erase_last_char(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
  text.erase(end > 0 ? end - 1 : 0);
}

class X11BarWindow final : public BarWindow {
 public:
  X11BarWindow(xcb_connection_t* c, const xcb_screen_t& screen, const xcb_visualtype_t& visual,
               std::unique_ptr<TextFace> face, std::unique_ptr<Keyboard> keyboard)
      : c_(c),
        screen_(screen),
        visual_(visual),
        face_(std::move(face)),
        keyboard_(std::move(keyboard)) {}
  ~X11BarWindow() override {
    give_focus_back();
    if (window_) xcb_destroy_window(c_, window_);
    if (pixmap_) xcb_free_pixmap(c_, pixmap_);
    if (gc_) xcb_free_gc(c_, gc_);
    // Returns once the server has taken the window away.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
  }
  X11BarWindow(const X11BarWindow&) = delete;
  X11BarWindow& operator=(const X11BarWindow&) = delete;

  bool create(std::string_view title) {
    look_.title = std::string(title);
    look_.hint = std::string(BAR_DEFAULT_HINT);
    const BarRect monitor = primary_monitor(c_, screen_);
    const int x = monitor.x + (monitor.width - BAR_OUTER_WIDTH) / 2;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {
        pixel_of(visual_, BAR_BACKGROUND), pixel_of(visual_, 0x000000), 1,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_LEAVE_WINDOW |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE};
    // An X window's border lies around its size: the window is the area inside the border.
    const xcb_void_cookie_t made = xcb_create_window_checked(
        c_, XCB_COPY_FROM_PARENT, window_, screen_.root, static_cast<std::int16_t>(x),
        static_cast<std::int16_t>(monitor.y), BAR_WIDTH, BAR_HEIGHT, BAR_BORDER,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_.root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
        values);
    if (Reply<xcb_generic_error_t> error{xcb_request_check(c_, made)}) {
      window_ = 0;
      return false;
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(BAR_WINDOW_NAME.size()), BAR_WINDOW_NAME.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(CLASS.size()), CLASS.data());
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    // The picture is painted into a pixmap that is the window's background before the window is
    // mapped: the server shows the bar painted from its first moment, never an empty rectangle,
    // and fills every exposed part from the pixmap by itself.
    pixmap_ = xcb_generate_id(c_);
    const xcb_void_cookie_t pixmap_made = xcb_create_pixmap_checked(
        c_, screen_.root_depth, pixmap_, window_, BAR_WIDTH, BAR_HEIGHT);
    if (Reply<xcb_generic_error_t> error{xcb_request_check(c_, pixmap_made)}) pixmap_ = 0;
    paint();
    if (pixmap_) xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXMAP, &pixmap_);
    xcb_map_window(c_, window_);
    raise();
    if (!pixmap_) paint();  // without the pixmap, drawn straight into the mapped window
    // Returns once the server has shown the window.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return !xcb_connection_has_error(c_);
  }

  void dispatch_events() override {
    bool repaint = false;
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) {
      switch (event->response_type & 0x7F) {
        case XCB_EXPOSE:
          repaint = true;
          break;
        case XCB_BUTTON_PRESS:
          repaint |= on_press(*reinterpret_cast<xcb_button_press_event_t*>(event.get()));
          break;
        case XCB_BUTTON_RELEASE:
          repaint |= on_release(*reinterpret_cast<xcb_button_release_event_t*>(event.get()));
          break;
        case XCB_KEY_PRESS:
          repaint |= on_key(*reinterpret_cast<xcb_key_press_event_t*>(event.get()));
          break;
        case XCB_LEAVE_NOTIFY: {
          const auto& leave = *reinterpret_cast<xcb_leave_notify_event_t*>(event.get());
          if (leave.detail != XCB_NOTIFY_DETAIL_INFERIOR) {
            give_focus_back();
            repaint |= std::exchange(look_.caret, false);
          }
          break;
        }
        case XCB_DESTROY_NOTIFY:
          if (reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window == window_) {
            destroyed_ = true;
          }
          break;
        default:
          break;  // errors of requests whose failure is ignored, focus changes, mapping
      }
    }
    if (repaint && alive()) paint();
  }

  bool alive() override { return !destroyed_ && !xcb_connection_has_error(c_); }

  void raise() override {
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(c_);
  }

  void set_hint(std::string_view text) override {
    look_.hint = std::string(text);
    paint();
  }

  std::string edit_text() override { return look_.edit; }

  void clear_edit() override {
    look_.edit.clear();
    paint();
  }

 private:
  bool on_press(const xcb_button_press_event_t& press) {
    if (press.detail != 1) return false;
    const BarPart part = bar_part_at(press.event_x, press.event_y);
    if (part == BarPart::EDIT) {
      take_focus();
      look_.caret = true;
      return true;
    }
    if (part == BarPart::DISCONNECT || part == BarPart::SEND) {
      look_.pressed = part;
      return true;
    }
    return false;
  }

  // A button acts when the press and the release both fall on it.
  bool on_release(const xcb_button_release_event_t& release) {
    if (release.detail != 1 || look_.pressed == BarPart::NONE) return false;
    const BarPart part = bar_part_at(release.event_x, release.event_y);
    if (part == look_.pressed) {
      (part == BarPart::DISCONNECT ? bar_disconnect_requested() : bar_send_requested()).store(true);
    }
    look_.pressed = BarPart::NONE;
    return true;
  }

  bool on_key(const xcb_key_press_event_t& key) {
    if (!keyboard_) return false;
    // The event's own modifier and group state picks the symbol, as the sender meant it.
    xkb_state_update_mask(keyboard_->state, key.state & 0xFF, 0, 0, 0, 0, (key.state >> 13) & 3);
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(keyboard_->state, key.detail);
    if (symbol == XKB_KEY_BackSpace) {
      erase_last_char(look_.edit);
      return true;
    }
    char text[64] = {};
    const int n = xkb_state_key_get_utf8(keyboard_->state, key.detail, text, sizeof text);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return false;
    const std::string typed = utf8::strip_control_chars(std::string_view(text, std::size_t(n)));
    if (typed.empty() || typed == "\t") return false;
    if (utf8::count_chars(look_.edit) >= EDIT_MAX_CHARS) return false;
    look_.edit += typed;
    return true;
  }

  void take_focus() {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == XCB_NONE ||
        focus->focus == window_) {
      return;  // keys already follow the pointer into the bar
    }
    previous_focus_ = focus->focus;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

  void give_focus_back() {
    if (!previous_focus_) return;
    // The window may have gone meanwhile; the error that brings is ignored.
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, *previous_focus_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    previous_focus_.reset();
  }

  void paint() {
    const std::vector<std::uint32_t> picture = paint_bar(look_, *face_);
    const bool lsb = xcb_get_setup(c_)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<std::uint8_t> bytes(picture.size() * 4);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      const std::uint32_t p = pixel_of(visual_, picture[i]);
      for (int k = 0; k < 4; ++k)
        bytes[i * 4 + std::size_t(k)] = (p >> (lsb ? 8 * k : 24 - 8 * k)) & 0xFF;
    }
    const std::size_t stride = std::size_t{BAR_WIDTH} * 4;
    const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c_)} * 4 - 64;
    const int band = static_cast<int>(std::max<std::size_t>(1, max_bytes / stride));
    const xcb_drawable_t target = pixmap_ ? pixmap_ : window_;
    for (int y = 0; y < BAR_HEIGHT; y += band) {
      const int rows = std::min(band, BAR_HEIGHT - y);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc_, BAR_WIDTH,
                    static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0,
                    screen_.root_depth, static_cast<std::uint32_t>(stride * std::size_t(rows)),
                    bytes.data() + stride * std::size_t(y));
    }
    // The whole new picture at once (nothing happens while the window is not mapped).
    if (pixmap_) xcb_copy_area(c_, pixmap_, window_, gc_, 0, 0, 0, 0, BAR_WIDTH, BAR_HEIGHT);
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  const xcb_screen_t& screen_;
  const xcb_visualtype_t& visual_;
  std::unique_ptr<TextFace> face_;
  std::unique_ptr<Keyboard> keyboard_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t pixmap_ = 0;  // the painted picture, also the window's background
  BarLook look_;
  std::optional<xcb_window_t> previous_focus_;
  bool destroyed_ = false;
};

}  // namespace

BarWindowResult create_bar_window(std::string_view title) {
  std::unique_ptr<TextFace> face = open_text_face(FONT_PIXELS);
  if (!face) return fail("çubuğun yazı tipi açılamadı");
  Result<X11Screen> x = open_x11_screen();
  if (!x) return fail(x.error());
  // The picture is put as 32-bit pixels of a true-colour visual, as every current display has.
  if (x->root_visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
      bits_per_pixel(x->connection.get(), x->screen->root_depth) != 32) {
    return fail("X ekranının piksel biçimi desteklenmiyor (32 bitlik gerçek renk değil)");
  }
  xcb_connection_t* c = x->connection.release();
  auto window = std::make_unique<X11BarWindow>(c, *x->screen, *x->root_visual, std::move(face),
                                               load_keyboard(c));
  if (!window->create(title)) return fail("X ekranı çubuğun penceresini açmadı");
  return std::unique_ptr<BarWindow>(std::move(window));
}

}  // namespace bz::ajan
