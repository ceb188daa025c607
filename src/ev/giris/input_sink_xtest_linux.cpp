// The input sink on Linux: the X test extension on the display in $DISPLAY, over XCB like the
// screen capture. XTest injects at the server as if a device had sent the events, so they reach
// whichever window has the focus or the pointer, the X server's own keymap applying.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

#include "ev/giris/input_sink.h"
#include "ev/giris/xtest_events.h"
#include "ortak/x11_connect_linux.h"

namespace bz::giris {
namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

class XTestSink final : public InputSink {
 public:
  XTestSink(Connection connection, xcb_window_t root)
      : connection_(std::move(connection)), root_(root) {}
  XTestSink(const XTestSink&) = delete;
  XTestSink& operator=(const XTestSink&) = delete;
  // The server may drop requests it has read but not yet run when it sees the connection close,
  // and the last requests are usually the releases of what was still pressed: wait for a reply
  // to a later request first, so every fake event has been handled.
  ~XTestSink() override {
    xcb_connection_t* c = connection_.get();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

  void inject(const InputEvent& event) override {
    xcb_connection_t* c = connection_.get();
    for (const XFakeInput& request : xtest_requests(event)) {
      const bool motion = request.type == XFakeType::MOTION_NOTIFY;
      xcb_test_fake_input(c, static_cast<std::uint8_t>(request.type), request.detail,
                          XCB_CURRENT_TIME, motion ? root_ : XCB_NONE, request.x, request.y, 0);
    }
    // Each event reaches the server at once; there is no batching.
    xcb_flush(c);
    // Nothing is selected on this connection, so all that can arrive are the errors of the
    // unchecked requests above; read them away so they do not pile up in the client.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  }

 private:
  Connection connection_;
  xcb_window_t root_;
};

xcb_window_t root_of_screen(xcb_connection_t* c, int screen_number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == screen_number) return it.data->root;
  }
  return XCB_NONE;
}

}  // namespace

Result<std::unique_ptr<InputSink>> open_xtest_input_sink() {
  int screen_number = 0;
  Connection connection(bz::connect_x11(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get())) return fail("X sunucusuna bağlanılamadı.");
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection.get(), &xcb_test_id);
  if (ext == nullptr || !ext->present) return fail("X sunucusunda XTEST eklentisi yok.");
  // One round trip at start: a server that lists the extension but does not answer it is found
  // here, not by events lost later.
  xcb_test_get_version_reply_t* version = xcb_test_get_version_reply(
      connection.get(), xcb_test_get_version(connection.get(), 2, 2), nullptr);
  if (version == nullptr) return fail("X sunucusunda XTEST eklentisi yanıt vermedi.");
  std::free(version);
  const xcb_window_t root = root_of_screen(connection.get(), screen_number);
  if (root == XCB_NONE) return fail("X sunucusunda ekran bulunamadı.");
  return std::unique_ptr<InputSink>(std::make_unique<XTestSink>(std::move(connection), root));
}

}  // namespace bz::giris
