// The blanking self-test on X: the screen grabbed through the capture backend, blanking asked of
// the host services, and, where a blanking window would be looked for, the monitors: blanking on
// X darkens them (every CRTC's gamma ramp read back as zero) instead of covering the screen.

#include <xcb/xcb.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "ev/cekirdek/displays.h"
#include "ev/masaustu/local_blanking.h"
#include "ev/mod/host_services.h"
#include "ortak/x11_connect_linux.h"
#include "vurire/self_test.h"

namespace bz::vurire {
namespace {

using namespace std::chrono_literals;

constexpr int PROBE_TRIES = 30;
constexpr auto PROBE_WAIT = 200ms;

std::optional<double> probe_screen_brightness() {
  auto backend = cekirdek::open_x11_capture_backend();
  if (!backend.displays) return std::nullopt;
  auto grabber = backend.displays->open_primary();
  if (!grabber) return std::nullopt;
  cekirdek::Picture picture;
  for (int i = 0; i < PROBE_TRIES; ++i) {
    switch ((*grabber)->acquire_frame(picture, PROBE_WAIT)) {
      case cekirdek::FrameResult::NEW_FRAME:
        return picture_brightness(picture.pixels());
      case cekirdek::FrameResult::NO_NEW_FRAME:
        continue;
      case cekirdek::FrameResult::ERROR:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// WM_CLASS holds the instance and the class name, each ending with a zero byte.
bool has_class(xcb_connection_t* connection, xcb_window_t window, std::string_view wanted) {
  const auto cookie =
      xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (!reply) return false;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
  const std::string value(data, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  const std::size_t split = value.find('\0');
  if (split == std::string::npos) return false;
  std::string name = value.substr(split + 1);
  if (!name.empty() && name.back() == '\0') name.pop_back();
  return name == wanted;
}

}  // namespace

bool top_level_window_of_class_exists(std::string_view class_name) {
  int screen_number = 0;
  xcb_connection_t* connection = connect_x11(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  bool found = false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen) {
    const auto cookie = xcb_query_tree(connection, screen->root);
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, cookie, nullptr)) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
        found = has_class(connection, children[i], class_name);
      std::free(tree);
    }
  }
  xcb_disconnect(connection);
  return found;
}

int blanking_self_test(std::string_view report_path) {
  const auto services = mod::system_host_services();
  BlankingTestParts parts{
      .probe_brightness = probe_screen_brightness,
      .start_blanking =
          [&](std::shared_ptr<std::atomic<bool>> running) {
            return services->start_blanking(std::move(running));
          },
      .blanking_window_exists = masaustu::monitors_dark,
      .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
  };
  const BlankingTestReport report = run_blanking_test(parts);
  std::ofstream(std::string(report_path), std::ios::binary | std::ios::trunc)
      << blanking_report_json(report);
  return report.gecti ? 0 : 1;
}

}  // namespace bz::vurire
