// The windowed application's Qt platform: X (XWayland on a Wayland session) whenever an X display
// is there, native Wayland only without one, and the user's QT_QPA_PLATFORM left alone.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "main/shell_core/acilis/display_check.h"

namespace bz::app {
namespace {

TEST(QtPlatform, FollowsTheDisplaysOfTheSession) {
  struct Case {
    std::string_view qpa, display, wayland, want;
  };
  const Case cases[] = {
      {"", ":0", "", "xcb"},                  // an X11 session
      {"", ":0", "wayland-0", "xcb"},         // GNOME on Wayland with XWayland
      {"", "", "wayland-0", "wayland"},       // a Wayland session without XWayland
      {"", "", "", ""},                       // no display: the start reports it
      {"wayland", ":0", "wayland-0", ""},     // the user's choice stands
      {"offscreen", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qt_platform_for(c.qpa, c.display, c.wayland), c.want)
        << "QT_QPA_PLATFORM=" << c.qpa << " DISPLAY=" << c.display
        << " WAYLAND_DISPLAY=" << c.wayland;
  }
}

}  // namespace
}  // namespace bz::app
