// Window titles from the window manager's client list (EWMH): _NET_CLIENT_LIST_STACKING gives the
// managed top-level windows bottom to top (the plain _NET_CLIENT_LIST, in mapping order, when the
// manager keeps no stacking list); _NET_WM_PID names each window's process and _NET_WM_NAME
// (else WM_NAME) its title. A window with WM_TRANSIENT_FOR is owned by another window and does not
// count; neither does an unmapped window unless the manager marks it hidden (minimised), since
// a minimised window is still a visible program window to the user. The agent reads the console
// user's display with that user's cookie.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "ev/surec/window_titles.h"
#include "ev/surec/x_display.h"
#include "ortak/utf8.h"
#include "ortak/x11_connect_linux.h"

namespace bz::surec {
namespace {

constexpr std::size_t MAX_TITLE_CHARS = 255;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name,
                                         xcb_atom_t type, std::uint32_t max_words) {
  if (name == XCB_ATOM_NONE) return nullptr;
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, max_words), nullptr));
  if (r && r->type == XCB_ATOM_NONE) r.reset();
  return r;
}

std::vector<std::uint32_t> words(const xcb_get_property_reply_t* r) {
  if (r == nullptr || r->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
  const int n = xcb_get_property_value_length(r) / 4;
  return {data, data + n};
}

std::string text(const xcb_get_property_reply_t* r) {
  if (r == nullptr || r->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(r)),
          static_cast<std::size_t>(xcb_get_property_value_length(r))};
}

}  // namespace

std::map<std::uint32_t, std::string> collect_window_titles() {
  std::map<std::uint32_t, std::string> titles;
  const std::optional<XDisplayTarget> target = window_title_display();
  if (!target || (target->display.empty() && std::getenv("DISPLAY") == nullptr)) return titles;
  std::unique_ptr<xcb_connection_t, ConnectionCloser> conn;
  if (target->cookie) {
    static char cookie_name[] = "MIT-MAGIC-COOKIE-1";
    std::string data = *target->cookie;
    xcb_auth_info_t auth{static_cast<int>(sizeof cookie_name - 1), cookie_name,
                         static_cast<int>(data.size()), data.data()};
    conn.reset(xcb_connect_to_display_with_auth_info(target->display.c_str(), &auth, nullptr));
  } else {
    conn.reset(
        bz::connect_x11(target->display.empty() ? nullptr : target->display.c_str(), nullptr));
  }
  xcb_connection_t* c = conn.get();
  if (xcb_connection_has_error(c) != 0) return titles;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return titles;

  const xcb_atom_t stacking = intern(c, "_NET_CLIENT_LIST_STACKING");
  const xcb_atom_t client_list = intern(c, "_NET_CLIENT_LIST");
  const xcb_atom_t wm_pid = intern(c, "_NET_WM_PID");
  const xcb_atom_t net_name = intern(c, "_NET_WM_NAME");
  const xcb_atom_t utf8_string = intern(c, "UTF8_STRING");
  const xcb_atom_t wm_state = intern(c, "_NET_WM_STATE");
  const xcb_atom_t hidden = intern(c, "_NET_WM_STATE_HIDDEN");

  constexpr std::uint32_t MAX_WINDOWS = 65536;
  std::vector<std::uint32_t> windows =
      words(property(c, screen->root, stacking, XCB_ATOM_WINDOW, MAX_WINDOWS).get());
  if (windows.empty()) {
    windows = words(property(c, screen->root, client_list, XCB_ATOM_WINDOW, MAX_WINDOWS).get());
  } else {
    windows.assign(windows.rbegin(), windows.rend());  // topmost first
  }

  for (const xcb_window_t w : windows) {
    if (!words(property(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1).get()).empty()) {
      continue;
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    if (!attributes) continue;  // the window went away meanwhile
    if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
      const auto states = words(property(c, w, wm_state, XCB_ATOM_ATOM, 64).get());
      if (hidden == XCB_ATOM_NONE ||
          std::find(states.begin(), states.end(), hidden) == states.end()) {
        continue;
      }
    }
    const auto pid = words(property(c, w, wm_pid, XCB_ATOM_CARDINAL, 1).get());
    if (pid.empty() || titles.contains(pid[0])) continue;
    std::string title = text(property(c, w, net_name, utf8_string, 1024).get());
    if (title.empty()) title = text(property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 1024).get());
    title = utf8::sanitize(title);
    title = std::string(utf8::cut_chars(title, MAX_TITLE_CHARS));
    if (title.empty()) continue;
    titles.emplace(pid[0], std::move(title));
  }
  return titles;
}

}  // namespace bz::surec
