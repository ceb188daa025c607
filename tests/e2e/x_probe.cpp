// bz-x-probe: what the end-to-end tests do on the host's X display besides the program itself.
//
//   bz-x-probe shot FILE       the root window as a binary PPM (P6)
//   bz-x-probe click X Y       a left click at root pixel (X, Y), as the person at the host
//   bz-x-probe named TEXT      prints how many top-level windows are titled TEXT
//   bz-x-probe where TEXT      prints "X Y WIDTH HEIGHT BORDER" of the top-level window titled
//                              TEXT (the topmost such), or fails when there is none
//   bz-x-probe type TEXT       types TEXT (printable ASCII) as the person at the host
//   bz-x-probe dark            prints 1 when every CRTC's gamma ramp is all zero (the monitors
//                              show black), else 0
//   bz-x-probe wm              succeeds when a window manager announces itself on the screen
//   bz-x-probe state TEXT      prints the window manager's state of the client window titled
//                              TEXT, searched through the whole tree (a window manager puts it in
//                              a frame): "normal", "iconic", "withdrawn" or "none"
//   bz-x-probe close TEXT      asks the client window titled TEXT to close, as a window
//                              manager's close button does (WM_DELETE_WINDOW)
//   bz-x-probe clickin TEXT X Y  a left click at (X, Y) inside the client window titled TEXT
//   bz-x-probe popup           prints "X Y WIDTH HEIGHT" of the topmost open menu (a mapped
//                              override-redirect window typed as a menu), or fails when none is
//   bz-x-probe smallest TEXT   resizes the top-level window titled TEXT to the smallest size its
//                              WM_NORMAL_HINTS allow, as a person dragging its corner under a
//                              window manager would; prints "WIDTH HEIGHT"
//
// Exits 0 on success, 1 with a line on stderr otherwise.

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <algorithm>
#include <vector>

namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

int fail(const char* what) {
  std::fprintf(stderr, "bz-x-probe: %s\n", what);
  return 1;
}

int shot(xcb_connection_t* c, const xcb_screen_t* s, const char* file) {
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
  const int band = 64;
  for (int y = 0; y < h; y += band) {
    const int rows = std::min(band, h - y);
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, std::int16_t(y), std::uint16_t(w),
                         std::uint16_t(rows), ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < w * rows * 4) return fail("no image");
    const unsigned char* p = xcb_get_image_data(image.get());
    for (int i = 0; i < w * rows; ++i) {  // 32 bits a pixel, BGRX
      unsigned char* out = &rgb[(std::size_t(y) * w + i) * 3];
      out[0] = p[i * 4 + 2];
      out[1] = p[i * 4 + 1];
      out[2] = p[i * 4];
    }
  }
  std::FILE* f = std::fopen(file, "wb");
  if (!f) return fail("cannot write the file");
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return std::fclose(f) == 0 && written ? 0 : fail("cannot write the file");
}

int click(xcb_connection_t* c, const xcb_screen_t* s, int x, int y) {
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, s->root, std::int16_t(x),
                      std::int16_t(y), 0);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // sync
  return 0;
}

int named(xcb_connection_t* c, const xcb_screen_t* s, std::string_view title) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, s->root), nullptr));
  if (!tree) return fail("no window tree");
  int n = 0;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr));
    if (!p) continue;
    const std::string_view value(static_cast<const char*>(xcb_get_property_value(p.get())),
                                 std::size_t(xcb_get_property_value_length(p.get())));
    n += value == title;
  }
  std::printf("%d\n", n);
  return 0;
}

// The topmost top-level window titled `title`, or XCB_NONE.
xcb_window_t find_named(xcb_connection_t* c, const xcb_screen_t* s, std::string_view title) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, s->root), nullptr));
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr));
    if (!p) continue;
    const std::string_view value(static_cast<const char*>(xcb_get_property_value(p.get())),
                                 std::size_t(xcb_get_property_value_length(p.get())));
    if (value == title) return children[i];
  }
  return XCB_NONE;
}

int where(xcb_connection_t* c, const xcb_screen_t* s, std::string_view title) {
  const xcb_window_t w = find_named(c, s, title);
  if (w == XCB_NONE) return fail("no such window");
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  if (!g) return fail("no geometry");
  std::printf("%d %d %d %d %d\n", g->x, g->y, g->width, g->height, g->border_width);
  return 0;
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr));
  return r ? r->atom : XCB_NONE;
}

bool has_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, property, XCB_ATOM_ANY, 0, 1), nullptr));
  return p && p->type != XCB_NONE;
}

bool titled(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, std::string_view title) {
  Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, property, XCB_ATOM_ANY, 0, 256), nullptr));
  return p && std::string_view(static_cast<const char*>(xcb_get_property_value(p.get())),
                               std::size_t(xcb_get_property_value_length(p.get()))) == title;
}

// The first client window (one the window manager gave a WM_STATE) titled `title` (WM_NAME, or
// _NET_WM_NAME in UTF-8 for titles beyond Latin-1) below `parent`, depth first: a managed window
// sits in the window manager's frame, not under the root, and the program's other windows of the
// same title (its group leader) have no state.
xcb_window_t find_client(xcb_connection_t* c, xcb_window_t parent, std::string_view title) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
  if (!tree) return XCB_NONE;
  const xcb_atom_t wm_state = atom(c, "WM_STATE");
  const xcb_atom_t net_name = atom(c, "_NET_WM_NAME");
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  for (int i = n - 1; i >= 0; --i) {
    if ((titled(c, children[i], XCB_ATOM_WM_NAME, title) ||
         titled(c, children[i], net_name, title)) &&
        has_property(c, children[i], wm_state))
      return children[i];
  }
  for (int i = n - 1; i >= 0; --i)
    if (const xcb_window_t w = find_client(c, children[i], title); w != XCB_NONE) return w;
  return XCB_NONE;
}

int wm(xcb_connection_t* c, const xcb_screen_t* s) {
  Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, s->root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0,
                          1),
      nullptr));
  return p && xcb_get_property_value_length(p.get()) == 4 ? 0 : fail("no window manager");
}

int state(xcb_connection_t* c, const xcb_screen_t* s, std::string_view title) {
  const xcb_window_t w = find_client(c, s->root, title);
  if (w == XCB_NONE) return fail("no such window");
  const xcb_atom_t wm_state = atom(c, "WM_STATE");
  Reply<xcb_get_property_reply_t> p(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, wm_state, wm_state, 0, 2), nullptr));
  const char* name = "none";
  if (p && xcb_get_property_value_length(p.get()) >= 4) {
    const std::uint32_t value = *static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
    name = value == 1 ? "normal" : value == 3 ? "iconic" : value == 0 ? "withdrawn" : "none";
  }
  std::printf("%s\n", name);
  return 0;
}

int close_window(xcb_connection_t* c, const xcb_screen_t* s, std::string_view title) {
  const xcb_window_t w = find_client(c, s->root, title);
  if (w == XCB_NONE) return fail("no such window");
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = w;
  event.type = atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // sync
  return 0;
}

int click_in(xcb_connection_t* c, const xcb_screen_t* s, std::string_view title, int x, int y) {
  const xcb_window_t w = find_client(c, s->root, title);
  if (w == XCB_NONE) return fail("no such window");
  Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, w, s->root, std::int16_t(x), std::int16_t(y)), nullptr));
  if (!t) return fail("no position");
  return click(c, s, t->dst_x, t->dst_y);
}

int popup(xcb_connection_t* c, const xcb_screen_t* s) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, s->root), nullptr));
  if (!tree) return fail("no window tree");
  const xcb_atom_t window_type = atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t dropdown = atom(c, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
  const xcb_atom_t popup_menu = atom(c, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, children[i]), nullptr));
    if (!a || !a->override_redirect || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], window_type, XCB_ATOM_ATOM, 0, 8), nullptr));
    bool menu = false;
    if (type) {
      const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
      for (int k = 0; k < xcb_get_property_value_length(type.get()) / 4; ++k)
        menu = menu || types[k] == dropdown || types[k] == popup_menu;
    }
    if (!menu) continue;
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
    if (!g || g->width < 8 || g->height < 8) continue;
    std::printf("%d %d %d %d\n", g->x, g->y, g->width, g->height);
    return 0;
  }
  return fail("no open menu");
}

// Presses and releases the key of each character, with Shift where the character is the key's
// second symbol.
int type(xcb_connection_t* c, std::string_view text) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count)), nullptr));
  if (!map) return fail("no keyboard mapping");
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int per = map->keysyms_per_keycode;
  const auto find = [&](xcb_keysym_t sym, int& column) -> std::uint8_t {
    for (int k = 0; k < count; ++k) {
      for (column = 0; column < 2 && column < per; ++column) {
        if (syms[k * per + column] == sym) return std::uint8_t(setup->min_keycode + k);
      }
    }
    return 0;
  };
  int unused = 0;
  const std::uint8_t shift = find(0xffe1, unused);  // Shift_L
  for (const char ch : text) {
    int column = 0;
    const std::uint8_t code = find(static_cast<unsigned char>(ch), column);
    if (!code || !shift) return fail("a character without a key");
    if (column == 1) xcb_test_fake_input(c, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (column == 1) xcb_test_fake_input(c, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // sync
  return 0;
}

int dark(xcb_connection_t* c, const xcb_screen_t* s) {
  Reply<xcb_randr_get_screen_resources_current_reply_t> res(
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, s->root), nullptr));
  if (!res) return fail("no RandR");
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
  bool any = false;
  bool all_zero = true;
  for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(res.get()); ++i) {
    Reply<xcb_randr_get_crtc_gamma_reply_t> g(
        xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtcs[i]), nullptr));
    if (!g || g->size == 0) continue;
    any = true;
    for (const uint16_t* ramp : {xcb_randr_get_crtc_gamma_red(g.get()),
                                 xcb_randr_get_crtc_gamma_green(g.get()),
                                 xcb_randr_get_crtc_gamma_blue(g.get())})
      for (int j = 0; j < g->size; ++j) all_zero = all_zero && ramp[j] == 0;
  }
  std::printf("%d\n", any && all_zero ? 1 : 0);
  return 0;
}

// WM_SIZE_HINTS: 18 CARD32s; the flags first, the minimum size at 5 and 6 (ICCCM 4.1.2.3).
constexpr std::uint32_t P_MIN_SIZE = 1u << 4;

int smallest(xcb_connection_t* c, const xcb_screen_t* s, std::string_view title) {
  const xcb_window_t w = find_named(c, s, title);
  if (w == XCB_NONE) return fail("no such window");
  Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
      nullptr));
  if (!p || xcb_get_property_value_length(p.get()) < 7 * 4) return fail("no size hints");
  const auto* hints = static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
  if (!(hints[0] & P_MIN_SIZE) || hints[5] == 0 || hints[6] == 0) return fail("no minimum size");
  const std::uint32_t size[] = {hints[5], hints[6]};
  xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // sync
  std::printf("%u %u\n", size[0], size[1]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return fail(
        "usage: bz-x-probe shot FILE | click X Y | named TEXT | where TEXT | type TEXT | wm | "
        "state TEXT | close TEXT | clickin TEXT X Y | popup | smallest TEXT");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return fail("no display");
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const std::string_view what = argv[1];
  int rc = 1;
  if (what == "shot" && argc == 3) rc = shot(c, s, argv[2]);
  else if (what == "click" && argc == 4) rc = click(c, s, std::atoi(argv[2]), std::atoi(argv[3]));
  else if (what == "named" && argc == 3) rc = named(c, s, argv[2]);
  else if (what == "where" && argc == 3) rc = where(c, s, argv[2]);
  else if (what == "type" && argc == 3) rc = type(c, argv[2]);
  else if (what == "dark" && argc == 2) rc = dark(c, s);
  else if (what == "wm" && argc == 2) rc = wm(c, s);
  else if (what == "state" && argc == 3) rc = state(c, s, argv[2]);
  else if (what == "close" && argc == 3) rc = close_window(c, s, argv[2]);
  else if (what == "clickin" && argc == 5)
    rc = click_in(c, s, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  else if (what == "popup" && argc == 2) rc = popup(c, s);
  else if (what == "smallest" && argc == 3) rc = smallest(c, s, argv[2]);
  else rc = fail("unknown command");
  xcb_disconnect(c);
  return rc;
}
