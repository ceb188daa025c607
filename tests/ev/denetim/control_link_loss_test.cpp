// Under a private Xvfb server: a technician whose program dies (killed, a crashed browser, a cut
// cable) while it holds Ctrl and the left button. A dead program says no goodbye, so its "giris"
// channel stays open and only the host's judgement that the link is lost can let go: the
// connection's peer events hear that the link went quiet, and the channel's real input thread lets
// go of both through the X test extension, read back from the X server's own state.

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control_fakes.h"
#include "ev/giris/input_injector.h"
#include "ev/host/host_wiring.h"
#include "ev/mod/peer_events.h"
#include "ev/mod/peer_fakes.h"
#include "ev/mod/session_fakes.h"
#include "fake_data_channel.h"
#include "ortak/runtime.h"

namespace bz::mod::link_loss_test {
namespace {

using namespace std::chrono_literals;
using bz::testing::FakeDataChannel;
using testing::wait_until;

constexpr xcb_keysym_t CONTROL_LEFT = 0xffe3;

// What the X server holds down, asked on a connection of the test's own.
class XState {
 public:
  XState() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_,
        xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                 setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (map == nullptr) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int count = xcb_get_keyboard_mapping_keysyms_length(map);
    for (int i = 0; i < count; i += map->keysyms_per_keycode) {
      if (syms[i] == CONTROL_LEFT) {
        control_ = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
        break;
      }
    }
    std::free(map);
  }
  ~XState() { xcb_disconnect(c_); }
  XState(const XState&) = delete;
  XState& operator=(const XState&) = delete;

  bool ok() const { return root_ != 0 && control_ != 0; }

  bool control_down() {
    xcb_query_keymap_reply_t* keys = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
    const bool down = keys != nullptr && (keys->keys[control_ / 8] & (1u << (control_ % 8))) != 0;
    std::free(keys);
    return down;
  }
  bool left_button_down() {
    xcb_query_pointer_reply_t* p =
        xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    const bool down = p != nullptr && (p->mask & XCB_BUTTON_MASK_1) != 0;
    std::free(p);
    return down;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_keycode_t control_ = 0;
};

// The input thread the control channel starts, kept to be joined.
struct InputThread {
  std::mutex mutex;
  std::thread thread;
};

// Ends the channel however the test ends, and with it the dispatcher and its input thread.
struct ChannelEnd {
  std::shared_ptr<FakeDataChannel> channel;
  std::shared_ptr<InputThread> input;
  ~ChannelEnd() {
    channel->close();
    // The dispatcher starts the thread before it reads the channel.
    wait_until([this] {
      std::lock_guard lock(input->mutex);
      return input->thread.joinable();
    });
    std::lock_guard lock(input->mutex);
    if (input->thread.joinable()) input->thread.join();
  }
};

TEST(LinkLoss, WhatADeadTechnicianHeldIsLetGoOnceTheLinkIsTakenAsLost) {
  XState x;
  ASSERT_TRUE(x.ok()) << "no X server with a Control_L key on DISPLAY";
  ASSERT_FALSE(x.control_down() || x.left_button_down());

  auto session = std::make_shared<SupportSession>(SessionOptions{});
  auto link = std::make_shared<PeerLinkState>(session);
  *link->settings->area.lock() = baglanti::CaptureArea{0, 0, 1280, 720};
  auto host = std::make_shared<testing::FakeHostServices>();
  denetim::ControlTools tools =
      testing::recording_tools(std::make_shared<testing::ToolRecord>(), host);
  auto input = std::make_shared<InputThread>();
  tools.start_input = [input](giris::InputReceiver payloads,
                              std::shared_ptr<baglanti::SharedCaptureArea> area) {
    std::lock_guard lock(input->mutex);
    input->thread = std::thread(giris::input_injector, std::move(payloads), std::move(area),
                                giris::open_xtest_input_sink);
  };
  ChannelRoutes routes;
  routes.control = host::control_channel_route(tools, host);
  auto events = std::make_shared<PeerEventHandler>(link, routes, runtime().executor());
  events->on_connection_state(PeerState::CONNECTED);
  auto channel = FakeDataChannel::fed("giris");
  events->on_data_channel(channel);
  const ChannelEnd end{channel, input};

  // The page's messages as the technician holds Ctrl and the left button (a Ctrl+drag).
  channel->push_text(R"({"t":"fare","x":0.5,"y":0.5})");
  channel->push_text(R"({"t":"tus","k":"ControlLeft","d":true})");
  channel->push_text(R"({"t":"dugme","b":0,"d":true})");
  ASSERT_TRUE(wait_until([&] { return x.control_down() && x.left_button_down(); }))
      << "the presses never reached the X server";

  // The technician's program dies: nothing more comes and the channel stays open. The host takes
  // the link as lost (nothing has come from the peer for as long as the page takes to show its
  // red dot).
  const auto seen = std::chrono::steady_clock::now();
  events->on_link_quiet();
  const bool released = wait_until([&] { return !x.control_down() && !x.left_button_down(); });
  const auto took = std::chrono::steady_clock::now() - seen;
  RecordProperty(
      "let_go_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_TRUE(released) << "Ctrl " << (x.control_down() ? "still down" : "up") << ", left button "
                        << (x.left_button_down() ? "still down" : "up") << " 10 s after the loss";
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms from the loss to the release";

  // A technician whose link comes back presses again; the channel's end lets go of it.
  channel->push_text(R"({"t":"tus","k":"ControlLeft","d":true})");
  EXPECT_TRUE(wait_until([&] { return x.control_down(); })) << "the new press did not arrive";
  channel->close();
  EXPECT_TRUE(wait_until([&] { return !x.control_down(); })) << "Ctrl held after the channel ended";
}

}  // namespace
}  // namespace bz::mod::link_loss_test
