// Blanking on a real X server (the test's Xvfb, whose CRTC has a gamma ramp): the session's host
// services darken the monitors (every ramp read back as zero) and disable the physical input
// devices, while the framebuffer keeps the desktop and XTest input still lands; the blanking holds
// against changes made meanwhile, and its end restores the ramps and devices exactly. A program
// that ends while blanking leaves the way back on the X server, and the next start restores it.
// Run once more against an Xvfb without RandR, where blanking is refused with its reason.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ev/masaustu/local_blanking.h"
#include "ev/mod/host_services.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;

template <class T>
struct Freed {
  explicit Freed(T* p) : p(p) {}
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  T* p;
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct Ramp {
  xcb_randr_crtc_t crtc;
  std::vector<uint16_t> r, g, b;
  bool operator==(const Ramp&) const = default;
};

struct Device {
  uint16_t id;
  std::string name;
  bool enabled;
  bool xtest;
};

// The test's own view of the X server, on a connection of its own.
class XView {
 public:
  XView() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XView() { xcb_disconnect(c_); }
  xcb_connection_t* c() const { return c_; }
  xcb_window_t root() const { return root_; }
  bool ok() const { return !xcb_connection_has_error(c_); }
  bool has(const char* extension) const {
    Freed reply(xcb_query_extension_reply(
        c_, xcb_query_extension(c_, std::strlen(extension), extension), nullptr));
    return reply && reply->present;
  }
  void sync() const { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  std::vector<Ramp> ramps() const {
    Freed res(xcb_randr_get_screen_resources_current_reply(
        c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr));
    std::vector<Ramp> out;
    if (!res) return out;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(res.get()); ++i) {
      Freed g(xcb_randr_get_crtc_gamma_reply(c_, xcb_randr_get_crtc_gamma(c_, crtcs[i]), nullptr));
      if (!g || g->size == 0) continue;
      const uint16_t* r = xcb_randr_get_crtc_gamma_red(g.get());
      const uint16_t* gr = xcb_randr_get_crtc_gamma_green(g.get());
      const uint16_t* b = xcb_randr_get_crtc_gamma_blue(g.get());
      out.push_back({crtcs[i], {r, r + g->size}, {gr, gr + g->size}, {b, b + g->size}});
    }
    return out;
  }
  void set_ramp(const Ramp& ramp) const {
    xcb_randr_set_crtc_gamma(c_, ramp.crtc, ramp.r.size(), ramp.r.data(), ramp.g.data(),
                             ramp.b.data());
    sync();
  }

  xcb_atom_t atom(const char* name) const {
    Freed reply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : 0;
  }

  std::vector<Device> slave_devices() const {
    Freed reply(xcb_input_xi_query_device_reply(
        c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr));
    std::vector<Device> out;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem;
         xcb_input_xi_device_info_next(&it)) {
      if (it.data->type < XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER) continue;
      std::string name(xcb_input_xi_device_info_name(it.data), it.data->name_len);
      out.push_back({it.data->deviceid, name, it.data->enabled != 0,
                     name.find("XTEST") != std::string::npos});
    }
    return out;
  }
  void enable(uint16_t id) const {
    // XCB copies the data padded to four bytes.
    const std::array<uint8_t, 4> on{1, 0, 0, 0};
    xcb_input_xi_change_property(c_, id, XCB_PROP_MODE_REPLACE, 8, atom("Device Enabled"),
                                 XCB_ATOM_INTEGER, 1, on.data());
    sync();
  }

  bool blanking_property() const {
    Freed reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_BRISUNDAL_KARARTMA"), XCB_ATOM_ANY, 0, 1),
        nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
  }

  // The framebuffer's pixel (what the capture reads), as 0xRRGGBB.
  uint32_t pixel(int x, int y) const {
    Freed image(xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, 1, 1, ~0u), nullptr));
    if (!image) return 0xffffffff;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(image.get()), 4);
    return value & 0xffffff;
  }

  std::pair<int, int> pointer() const {
    Freed reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    return reply ? std::pair<int, int>{reply->root_x, reply->root_y} : std::pair<int, int>{-1, -1};
  }
  void xtest_move(int x, int y) const {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    sync();
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

bool dark(const std::vector<Ramp>& ramps) {
  for (const Ramp& ramp : ramps)
    for (const auto* v : {&ramp.r, &ramp.g, &ramp.b})
      for (const uint16_t x : *v)
        if (x != 0) return false;
  return !ramps.empty();
}

class BlankingX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "runs under the test's Xvfb";
    if (!x_.has("RANDR")) GTEST_SKIP() << "this server has no RandR (the refusal's run)";
    original_ = x_.ramps();
    ASSERT_FALSE(original_.empty()) << "the server's CRTC has a gamma ramp";
    // A ramp of its own, so that restoring it is told apart from a ramp made anew.
    for (Ramp ramp : original_) {
      for (std::size_t i = 0; i < ramp.r.size(); ++i) {
        ramp.r[i] = static_cast<uint16_t>(i * 40);
        ramp.g[i] = static_cast<uint16_t>(i * 50);
        ramp.b[i] = static_cast<uint16_t>(i * 60);
      }
      x_.set_ramp(ramp);
    }
    own_ = x_.ramps();
    int physical = 0;
    for (const Device& d : x_.slave_devices()) physical += d.xtest ? 0 : 1;
    ASSERT_GT(physical, 0) << "the server has physical input devices to hold back";
    // A window of a known colour: the desktop the technician sees.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_.c())).data;
    window_ = xcb_generate_id(x_.c());
    const uint32_t values[] = {0x3366cc, 1};
    xcb_create_window(x_.c(), XCB_COPY_FROM_PARENT, window_, x_.root(), 0, 0, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(x_.c(), window_);
    x_.sync();
    ASSERT_TRUE(eventually([&] { return x_.pixel(100, 100) == 0x3366cc; }));
  }
  void TearDown() override {
    if (window_) xcb_destroy_window(x_.c(), window_);
    for (const Ramp& ramp : original_) x_.set_ramp(ramp);
  }

  // The state a blanking's end must leave: the ramps as they were, every device on, no property.
  // The blanking's thread puts things back after the flag falls, ramps first and devices after,
  // so the whole state is waited for before each part is checked.
  void expect_restored() {
    EXPECT_TRUE(eventually([&] {
      bool all_on = true;
      for (const Device& d : x_.slave_devices()) all_on = all_on && d.enabled;
      return x_.ramps() == own_ && all_on && !x_.blanking_property();
    })) << "the ramps as they were, every device on, no property";
    for (const Device& d : x_.slave_devices()) EXPECT_TRUE(d.enabled) << d.name;
    EXPECT_FALSE(x_.blanking_property());
    EXPECT_FALSE(masaustu::monitors_dark());
  }

  XView x_;
  std::vector<Ramp> original_, own_;
  xcb_window_t window_ = 0;
};

TEST_F(BlankingX11, DarkensTheMonitorsHoldsBackLocalInputAndRestoresAll) {
  ASSERT_TRUE(masaustu::local_blanking_supported().ok());
  const auto services = system_host_services();
  auto running = std::make_shared<std::atomic<bool>>(true);
  const auto started = services->start_blanking(running);
  ASSERT_TRUE(started.ok()) << started.error();

  EXPECT_TRUE(dark(x_.ramps())) << "every gamma ramp read back as zero";
  EXPECT_TRUE(masaustu::monitors_dark());
  for (const Device& d : x_.slave_devices())
    EXPECT_EQ(d.enabled, d.xtest) << d.name << ": physical devices off, XTest's on";
  EXPECT_TRUE(x_.blanking_property()) << "the way back is kept on the X server";
  EXPECT_EQ(x_.pixel(100, 100), 0x3366cc) << "the framebuffer the capture reads keeps the desktop";
  x_.xtest_move(321, 123);
  EXPECT_EQ(x_.pointer(), (std::pair<int, int>{321, 123})) << "the technician's input lands";

  // Something else brightens a monitor and switches a device back on: blanking puts it back.
  x_.set_ramp(own_.front());
  uint16_t physical = 0;
  for (const Device& d : x_.slave_devices())
    if (!d.xtest) physical = d.id;
  x_.enable(physical);
  EXPECT_TRUE(eventually([&] { return dark(x_.ramps()); }, 5s));
  EXPECT_TRUE(eventually(
      [&] {
        for (const Device& d : x_.slave_devices())
          if (d.id == physical) return !d.enabled;
        return false;
      },
      5s));

  running->store(false);
  expect_restored();
  EXPECT_EQ(x_.pixel(100, 100), 0x3366cc);
}

// A blanking whose program ends without putting it back (a crash): the next start restores it,
// and a blanking started over such a leftover still restores the ramps from before it.
TEST_F(BlankingX11, WhatACrashedRunLeftIsRestoredAtTheNextStart) {
  const auto crash_while_blanked = [] {
    const pid_t child = ::fork();
    if (child == 0) {
      auto blanking = masaustu::start_local_blanking();
      if (blanking) (void)blanking->release();  // never restored: the process just ends
      ::_exit(blanking ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };

  ASSERT_TRUE(crash_while_blanked());
  EXPECT_TRUE(dark(x_.ramps()));
  EXPECT_TRUE(x_.blanking_property());
  masaustu::restore_local_blanking_leftover();
  expect_restored();

  ASSERT_TRUE(crash_while_blanked());
  {
    auto blanking = masaustu::start_local_blanking();
    ASSERT_TRUE(blanking.ok()) << blanking.error();
    EXPECT_TRUE(dark(x_.ramps()));
  }
  expect_restored();
}

// A blanking that another program still keeps is not undone by a start here; once that program is
// gone (killed), its leftover is restored.
TEST_F(BlankingX11, ABlankingAnotherRunningProgramKeepsIsLeftToIt) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    auto blanking = masaustu::start_local_blanking();
    const char byte = blanking ? 1 : 0;
    (void)::write(ready[1], &byte, 1);
    if (blanking) (void)blanking->release();
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 1);

  masaustu::restore_local_blanking_leftover();
  EXPECT_TRUE(dark(x_.ramps())) << "the other program's blanking stays";
  const auto second = masaustu::start_local_blanking();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), masaustu::TEXT_BLANKING_ELSEWHERE);
  EXPECT_TRUE(dark(x_.ramps()));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  masaustu::restore_local_blanking_leftover();
  expect_restored();
}

TEST(BlankingX11Unsupported, AServerWithoutRandRIsRefusedWithItsReason) {
  XView x;
  ASSERT_TRUE(x.ok());
  if (x.has("RANDR")) GTEST_SKIP() << "this server has RandR (the main run)";
  EXPECT_EQ(masaustu::local_blanking_supported().error(), masaustu::TEXT_BLANKING_NO_GAMMA);
  auto running = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(system_host_services()->start_blanking(running).error(),
            masaustu::TEXT_BLANKING_NO_GAMMA);
  for (const Device& d : x.slave_devices()) EXPECT_TRUE(d.enabled) << d.name << " left alone";
}

}  // namespace
}  // namespace bz::mod
