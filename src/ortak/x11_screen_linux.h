#pragma once
// An X connection of a window thread's own, with the screen it names and that screen's root
// visual: what a thread needs before it can make a window drawn in the root's pixel format.
//
// Header only, like x11_connect_linux.h: the library that includes it links XCB, ortak does not.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ortak/result.h"
#include "ortak/x11_connect_linux.h"

namespace bz {

struct X11Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using X11Connection = std::unique_ptr<xcb_connection_t, X11Disconnect>;

struct X11Screen {
  X11Connection connection;
  // Both point into the connection's set-up data and live as long as the connection.
  const xcb_screen_t* screen = nullptr;
  const xcb_visualtype_t* root_visual = nullptr;
};

// The visual type of the screen's root window; nothing when the server does not list it.
inline const xcb_visualtype_t* root_visual_of(const xcb_screen_t& screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen.root_visual) return v.data;
    }
  }
  return nullptr;
}

// Whether an X server takes connections at the local display ":N" or ":N.S": its socket, the
// abstract one or the one in /tmp/.X11-unix (the two xcb tries), accepts one.
inline bool x11_server_listens(std::string_view display) {
  if (display.size() < 2 || display[0] != ':') return false;
  const std::string path =
      "/tmp/.X11-unix/X" + std::string(display.substr(1, display.find('.') - 1));
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool taken =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size())) ==
        0;
    ::close(fd);
    if (taken) return true;
  }
  return false;
}

// Why connect_x11(`display`, …) gave a connection with xcb's `error`, in words for the log: the
// session has no display (with what its sources gave), nobody serves the display, or its server
// refused the connection.
inline std::string x11_connect_failure(const char* display, int error) {
  const std::optional<X11Display> named = display ? std::nullopt : x11_display();
  if (named && named->name.empty()) return named->found;
  const char* env = std::getenv("DISPLAY");
  const std::string name = display ? display : named ? named->name : env ? env : "";
  if (name.empty()) return "X ekranı yok: DISPLAY tanımlı değil";
  const std::string shown = "X ekranı " + name + ": ";
  if (error == XCB_CONN_CLOSED_PARSE_ERR) return shown + "ad geçersiz";
  if (error == XCB_CONN_ERROR && name.starts_with(':')) {
    return shown + (x11_server_listens(name)
                        ? "sunucu bağlantıyı kabul etmedi (çerez tutmadı ya da izin yok)"
                        : "bu ekranda bağlantı bekleyen bir X sunucusu yok");
  }
  return shown + "bağlantı kurulamadı (xcb hatası " + std::to_string(error) + ")";
}

// Connects to `display` (as connect_x11 does with it) and finds the screen the display name
// selects and its root visual. Fails, with the connection closed, with a line for the log
// (x11_connect_failure) when the server cannot be reached, or when the screen or its root visual
// is missing.
inline Result<X11Screen> open_x11_screen(const char* display = nullptr) {
  int screen_number = 0;
  X11Connection connection(connect_x11(display, &screen_number));
  if (const int error = xcb_connection_has_error(connection.get())) {
    return fail(x11_connect_failure(display, error));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  const xcb_visualtype_t* visual = it.rem ? root_visual_of(*it.data) : nullptr;
  if (!visual) return fail("X ekranı: seçilen ekran ya da kök görseli yok");
  return X11Screen{std::move(connection), it.data, visual};
}

}  // namespace bz
