#include "ortak/display_session.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

struct Case {
  const char* xdg;
  const char* logind;
  const char* wayland_display;
  DisplaySession expected;
};

TEST(DisplaySession, ChoosesFromTheFirstSourceThatAnswers) {
  const Case cases[] = {
      {"wayland", "x11", "", DisplaySession::WAYLAND},   // the environment speaks first
      {"x11", "wayland", "wayland-0", DisplaySession::X11},
      {"", "wayland", "", DisplaySession::WAYLAND},      // then logind
      {"tty", "x11", "wayland-0", DisplaySession::X11},  // "tty" is no answer
      {"unspecified", "", "wayland-0", DisplaySession::WAYLAND},  // a named Wayland display
      {"", "tty", "", DisplaySession::X11},              // nothing answers
      {"Wayland", "", "", DisplaySession::X11},          // only the exact words count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_display_session(c.xdg, c.logind, c.wayland_display), c.expected)
        << c.xdg << " / " << c.logind << " / " << c.wayland_display;
  }
}

}  // namespace
}  // namespace bz
