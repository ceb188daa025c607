// The connection bar's X window on a private Xvfb, driven as the person at the computer would:
// the XTest extension moves the pointer, clicks and types. Where the bar sits, that it is drawn,
// its two buttons, the edit field, raising it over another window, and noticing that someone
// destroyed it.

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ajan/bar_picture.h"
#include "ajan/bar_window.h"
#include "ortak/child_process.h"
#include "ortak/x11_connect_linux.h"
#include "ortak/x11_display.h"
#include "scratch_folder.h"

namespace bz::ajan {
namespace {

using namespace std::chrono_literals;

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

// The other side of the display: the person's input and what any other client sees.
class Display {
 public:
  Display() : c_(bz::connect_x11(nullptr, nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Display() { xcb_disconnect(c_); }

  xcb_connection_t* c() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  int width() const { return screen_->width_in_pixels; }

  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // The top-level windows, bottom to top.
  std::vector<xcb_window_t> stack() {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root()), nullptr));
    const xcb_window_t* w = xcb_query_tree_children(tree.get());
    return {w, w + xcb_query_tree_children_length(tree.get())};
  }
  std::string property(xcb_window_t w, xcb_atom_t atom) {
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, atom, XCB_ATOM_ANY, 0, 256), nullptr));
    if (!p) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                       std::size_t(xcb_get_property_value_length(p.get())));
  }
  xcb_window_t named(std::string_view title) {
    for (xcb_window_t w : stack()) {
      if (property(w, XCB_ATOM_WM_NAME) == title) return w;
    }
    return XCB_NONE;
  }
  std::uint32_t pixel(int x, int y) {
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), std::int16_t(x),
                                          std::int16_t(y), 1, 1, ~0u),
                            nullptr));
    const std::uint8_t* p = xcb_get_image_data(image.get());
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
  }

  void move(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), std::int16_t(x),
                        std::int16_t(y), 0);
    sync();
  }
  void click(int x, int y) {
    move(x, y);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }
  // Presses the key that gives `keysym` in the first (or, with shift, the second) column.
  void key(xcb_keysym_t keysym) {
    const auto shift = keycode_of(0xffe1 /* Shift_L */);
    const auto code = keycode_of(keysym);
    if (!shift || !code) {
      ADD_FAILURE() << "no key for keysym " << keysym;
      return;
    }
    if (code->second == 1)
      xcb_test_fake_input(c_, XCB_KEY_PRESS, shift->first, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, code->first, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, code->first, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (code->second == 1)
      xcb_test_fake_input(c_, XCB_KEY_RELEASE, shift->first, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

 private:
  // The keycode and column (0 plain, 1 shifted) that give `keysym`.
  std::optional<std::pair<std::uint8_t, int>> keycode_of(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, std::uint8_t(count)), nullptr));
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
      for (int col = 0; col < 2 && col < per; ++col) {
        if (syms[k * per + col] == keysym)
          return std::pair(std::uint8_t(setup->min_keycode + k), col);
      }
    }
    return std::nullopt;
  }

  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
};

// Lets the bar handle its events until `done` holds (at most 5 s).
template <class Done>
bool serve_until(BarWindow& bar, Done done) {
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < limit) {
    bar.dispatch_events();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(BarWindowX11, ShownAtTheTopCentreDrawnAndWorkedByThePerson) {
  Display display;
  BarWindowResult made = create_bar_window("Brisundal Duzu · Ayşe bilgisayarınıza bağlı");
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<BarWindow> bar = std::move(made).value();
  display.sync();
  const xcb_window_t w = display.named(BAR_WINDOW_NAME);
  ASSERT_NE(w, XCB_NONE);
  EXPECT_EQ(display.property(w, XCB_ATOM_WM_CLASS),
            std::string("BrisundalCubuk\0BrisundalCubuk\0", 30));

  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      display.c(), xcb_get_window_attributes(display.c(), w), nullptr));
  EXPECT_TRUE(attributes->override_redirect);
  EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
  Reply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(display.c(), xcb_get_geometry(display.c(), w), nullptr));
  // 600 × 98 at the top centre, its one-pixel border included.
  EXPECT_EQ(g->x, (display.width() - 600) / 2);
  EXPECT_EQ(g->y, 0);
  EXPECT_EQ(g->border_width, 1);
  EXPECT_EQ(g->width + 2 * g->border_width, 600);
  EXPECT_EQ(g->height + 2 * g->border_width, 98);
  const int left = g->x + g->border_width;
  const int top = g->y + g->border_width;

  // Painted from its first moment: the picture is the window's own background, so even a window
  // wiped by someone else shows it at once, before the bar's thread has handled any event.
  xcb_clear_area(display.c(), 0, w, 0, 0, 0, 0);
  display.sync();
  EXPECT_EQ(display.pixel(left + BAR_EDIT_RECT.x + 200, top + BAR_EDIT_RECT.y + 4), BAR_EDIT_FACE);
  EXPECT_EQ(display.pixel(left + BAR_DISCONNECT_RECT.x + 4, top + BAR_DISCONNECT_RECT.y + 13),
            BAR_DANGER_FACE);
  EXPECT_EQ(display.pixel(left + BAR_SEND_RECT.x + 4, top + BAR_SEND_RECT.y + 13), BAR_ACCENT_FACE);

  // Drawn: the bar's colour around the parts, the title's light glyphs, the white edit field.
  ASSERT_TRUE(
      serve_until(*bar, [&] { return display.pixel(left + 300, top + 94) == BAR_BACKGROUND; }));
  int light = 0;
  for (int x = BAR_TITLE_RECT.x; x < BAR_TITLE_RECT.x + 200; ++x) {
    for (int y = BAR_TITLE_RECT.y; y < BAR_TITLE_RECT.y + BAR_TITLE_RECT.height; y += 2) {
      light += (display.pixel(left + x, top + y) & 0xFF) > 0xA0 ? 1 : 0;
    }
  }
  EXPECT_GT(light, 40);
  EXPECT_EQ(display.pixel(left + BAR_EDIT_RECT.x + 200, top + BAR_EDIT_RECT.y + 4), 0xFFFFFFu);

  // Typing into the edit field, with a correction.
  display.click(left + BAR_EDIT_RECT.x + 20, top + BAR_EDIT_RECT.y + 10);
  for (xcb_keysym_t k : {xcb_keysym_t('M'), xcb_keysym_t('e'), xcb_keysym_t('r'), xcb_keysym_t('x'),
                         xcb_keysym_t(0xff08) /* BackSpace */, xcb_keysym_t('h'), xcb_keysym_t(' '),
                         xcb_keysym_t('1'), xcb_keysym_t('!')}) {
    display.key(k);
  }
  EXPECT_TRUE(serve_until(*bar, [&] { return bar->edit_text() == "Merh 1!"; })) << bar->edit_text();
  bar->clear_edit();
  EXPECT_EQ(bar->edit_text(), "");

  // The buttons act on release over the same button; a press dragged off does nothing.
  bar_send_requested().store(false);
  bar_disconnect_requested().store(false);
  display.move(left + BAR_DISCONNECT_RECT.x + 60, top + BAR_DISCONNECT_RECT.y + 13);
  xcb_test_fake_input(display.c(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  display.move(left + 300, top + 94);
  xcb_test_fake_input(display.c(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  display.click(left + BAR_SEND_RECT.x + 40, top + BAR_SEND_RECT.y + 13);
  EXPECT_TRUE(serve_until(*bar, [] { return bar_send_requested().load(); }));
  EXPECT_FALSE(bar_disconnect_requested().load()) << "the press dragged off the button";
  display.click(left + BAR_DISCONNECT_RECT.x + 60, top + BAR_DISCONNECT_RECT.y + 13);
  EXPECT_TRUE(serve_until(*bar, [] { return bar_disconnect_requested().load(); }));

  // Another override-redirect window mapped over it: raising puts the bar on top again.
  const xcb_window_t other = xcb_generate_id(display.c());
  const std::uint32_t values[] = {0xFF0000, 1};
  xcb_create_window(display.c(), XCB_COPY_FROM_PARENT, other, display.root(), 0, 0, 800, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(display.c(), other);
  display.sync();
  EXPECT_EQ(display.stack().back(), other);
  bar->raise();
  EXPECT_TRUE(serve_until(*bar, [&] { return display.stack().back() == w; }));

  // Someone destroys the bar's window.
  EXPECT_TRUE(bar->alive());
  xcb_destroy_window(display.c(), w);
  display.sync();
  EXPECT_TRUE(serve_until(*bar, [&] { return !bar->alive(); }));
  bar.reset();
  xcb_destroy_window(display.c(), other);
}

// An X server of its own that lets in only clients with its cookie, as XWayland and the X
// servers of display managers do (the test's shared Xvfb lets every local client in).
class CookieServer {
 public:
  static constexpr std::string_view COOKIE = "bir-dogru-cerez-16";

  CookieServer() {
    std::string file;
    const auto u16 = [&](std::size_t v) {
      file += static_cast<char>(v >> 8);
      file += static_cast<char>(v & 0xFF);
    };
    u16(65535);  // any address, any display number
    for (std::string_view field :
         {std::string_view{}, std::string_view{}, std::string_view{"MIT-MAGIC-COOKIE-1"}, COOKIE}) {
      u16(field.size());
      file += field;
    }
    std::ofstream(folder_ / "cerez") << file;
    ChildStart start;
    start.argv = {"/bin/sh", "-c",
                  "exec Xvfb -displayfd 3 -auth \"$1/cerez\" -nolisten tcp -noreset -screen 0 "
                  "800x600x24 3>\"$1/ekran\"",
                  "sh", folder_.path().string()};
    start.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    const int log = ::open((folder_ / "Xvfb.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    start.output_fd = log;
    start.error_fd = log;
    if (auto child = start_child(start)) server_ = std::move(*child);
    ::close(log);
  }
  ~CookieServer() {
    if (server_.pid > 0) {
      kill_child_tree(server_);
      wait_child(server_, -1);
    }
  }

  // ":N" once the server takes clients (at most 30 s), else "".
  std::string display() {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (server_.pid > 0 && std::chrono::steady_clock::now() < limit) {
      std::ifstream in(folder_ / "ekran");
      std::string number((std::istreambuf_iterator<char>(in)), {});
      if (!number.empty() && number.back() == '\n')
        return ":" + number.substr(0, number.size() - 1);
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

 private:
  testing::ScratchFolder folder_;
  Child server_;
};

// The bar goes to the display the agent named for the session, with that session's cookie, and
// when it cannot, the reason tells a display nobody named from one that is not there and from
// one that refused the cookie.
TEST(BarWindowX11, TheSessionsDisplayWithItsCookieAndWhyNot) {
  CookieServer server;
  const std::string display = server.display();
  ASSERT_FALSE(display.empty()) << "Xvfb with a cookie did not start";

  set_x11_display(X11Display{display, std::string(CookieServer::COOKIE), "kullanıcı yöneticisi"});
  BarWindowResult shown = create_bar_window("Brisundal Duzu · Ayşe bilgisayarınıza bağlı");
  EXPECT_TRUE(shown) << shown.error();
  if (shown) {
    // Seen by another client of that server.
    xcb_auth_info_t auth{18, const_cast<char*>("MIT-MAGIC-COOKIE-1"),
                         static_cast<int>(CookieServer::COOKIE.size()),
                         const_cast<char*>(CookieServer::COOKIE.data())};
    xcb_connection_t* other =
        xcb_connect_to_display_with_auth_info(display.c_str(), &auth, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(other, xcb_query_tree(other, root), nullptr));
    int bars = 0;
    const xcb_window_t* w = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
          other, xcb_get_property(other, 0, w[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64),
          nullptr));
      bars += p && std::string_view(static_cast<const char*>(xcb_get_property_value(p.get())),
                                    xcb_get_property_value_length(p.get())) == BAR_WINDOW_NAME;
    }
    EXPECT_EQ(bars, 1);
    xcb_disconnect(other);
  }
  shown = fail("");

  const struct {
    X11Display named;
    std::string why;
  } cases[] = {
      {{display, std::string("yanlis-cerez-0016"), ""},
       "X ekranı " + display + ": sunucu bağlantıyı kabul etmedi (çerez tutmadı ya da izin yok)"},
      {{display, std::nullopt, ""},
       "X ekranı " + display + ": sunucu bağlantıyı kabul etmedi (çerez tutmadı ya da izin yok)"},
      {{":4093", std::string(CookieServer::COOKIE), ""},
       "X ekranı :4093: bu ekranda bağlantı bekleyen bir X sunucusu yok"},
      {{"", std::nullopt, "X ekranı bulunamadı — logind oturum dosyası: değer yok"},
       "X ekranı bulunamadı — logind oturum dosyası: değer yok"},
  };
  for (const auto& c : cases) {
    set_x11_display(c.named);
    const BarWindowResult refused = create_bar_window("Brisundal Duzu · Ayşe");
    ASSERT_FALSE(refused) << c.why;
    EXPECT_EQ(refused.error(), c.why);
  }
  set_x11_display(std::nullopt);
}

}  // namespace
}  // namespace bz::ajan
