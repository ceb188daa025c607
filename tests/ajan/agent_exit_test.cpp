// The agent's main loop with real connection bars on a private Xvfb: the bar of a session that has
// ended is joined by the next pass, and SIGTERM takes the bar still shown off the screen and joins
// it before the loop returns (nothing of the bar runs on while the process ends).

#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ajan/agent.h"
#include "ajan/bar_window.h"
#include "ajan/connection_bar_start.h"
#include "ev/mod/support_session.h"
#include "ortak/ending_signals.h"
#include "ortak/x11_connect_linux.h"

namespace bz::ajan {
namespace {

using namespace std::chrono_literals;

bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Whether a top-level window of the display has `title` as its name.
bool window_shown(xcb_connection_t* c, std::string_view title) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
  if (!tree) return false;
  const xcb_window_t* windows = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
            nullptr),
        &std::free);
    if (name && std::string_view(static_cast<const char*>(xcb_get_property_value(name.get())),
                                 std::size_t(xcb_get_property_value_length(name.get()))) == title)
      return true;
  }
  return false;
}

std::shared_ptr<mod::SupportSession> session_with_stage(mod::Stage stage) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{.ask_approval = false});
  session->status.lock()->asama = stage;
  return session;
}

TEST(AgentExitTest, EndedBarsAreJoinedAndSigtermTakesTheShownBarDownBeforeTheLoopReturns) {
  EndingSignals ending;  // before any thread of the test
  xcb_connection_t* display = connect_x11(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(display));

  const auto shown = session_with_stage(mod::Stage::connected);
  const auto ended = session_with_stage(mod::Stage::ended);
  ConnectionBars bars;
  bars.start("Ayşe Yılmaz (ayse@ornek.com)", shown);
  bars.start("Veli Kaya (veli@ornek.com)", ended);
  EXPECT_EQ(bars.unjoined(), 2u);
  ASSERT_TRUE(wait_until(10s, [&] { return window_shown(display, BAR_WINDOW_NAME); }));

  std::atomic<bool> returned{false};
  std::thread main_loop([&] {
    agent_main_loop(bars, ending);
    returned = true;
  });
  // A pass comes every 2 s.
  EXPECT_TRUE(wait_until(5s, [&] { return bars.unjoined() == 1; }));
  EXPECT_FALSE(returned);

  ::kill(::getpid(), SIGTERM);
  if (!wait_until(5s, [&] { return returned.load(); })) {
    // A bar that does not leave would hold the join for ever (and SIGTERM is taken here).
    ADD_FAILURE() << "the loop did not return within 5 s of SIGTERM";
    std::_Exit(1);
  }
  main_loop.join();
  EXPECT_EQ(bars.unjoined(), 0u);
  EXPECT_FALSE(window_shown(display, BAR_WINDOW_NAME));
  // The bar went away with the agent; ending the connection is not its doing.
  EXPECT_EQ(shown->stop_requested.load(), 0);
  // No bar starts once the agent is ending.
  bars.start("Ayşe Yılmaz (ayse@ornek.com)", shown);
  EXPECT_EQ(bars.unjoined(), 0u);
  xcb_disconnect(display);
}

}  // namespace
}  // namespace bz::ajan
