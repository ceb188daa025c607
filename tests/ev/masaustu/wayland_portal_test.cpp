// The host through the desktop portal (scripts/with-mutter.sh, then scripts/with-portal.sh, with
// BZ_WAYLAND_PORTAL=1 so the host does not use the compositor's own interface although it is
// there). The portal's dialog is real: the test plays the person at the screen, who sees it in a
// stream of the compositor's own remote-desktop interface and answers it with that interface's
// pointer and keyboard.

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ev/cekirdek/displays.h"
#include "ev/cekirdek/pipewire_frames.h"
#include "ev/cekirdek/screen_list.h"
#include "ev/giris/input_sink.h"
#include "ev/host/desktop_backend.h"
#include "ev/masaustu/portal_session.h"
#include "ev/masaustu/wayland_session.h"
#include "ortak/console_session.h"
#include "ortak/display_session.h"
#include "ortak/process_mode.h"
#include "test_process.h"

namespace bz {
namespace {

using namespace std::chrono_literals;

constexpr std::array<int, 3> WINDOW_RGB{0x33, 0x66, 0xcc};
constexpr std::array<int, 3> BLOCK_RGB{0xcc, 0x66, 0x33};

using wayland_testing::TestWindow;
using wayland_testing::wait_for;

constexpr std::uint32_t KEY_ESC = 1;
constexpr std::uint32_t KEY_TAB = 15;
constexpr std::uint32_t KEY_S = 31;
constexpr std::uint32_t KEY_LEFTSHIFT = 42;
constexpr std::uint32_t KEY_LEFTALT = 56;
constexpr std::uint32_t KEY_SPACE = 57;

// The person at the screen: eyes and hands through the compositor's own remote-desktop
// interface, which the host does not use here. The eyes are a stream of the first monitor read
// with the host's own PipeWire reader; the hands its pointer and keyboard.
class PersonAtScreen {
 public:
  PersonAtScreen() {
    if (sd_bus_open_user(&bus_) < 0) return;
    session_ = object_of(sd_bus_call_method(bus_, RD, "/org/gnome/Mutter/RemoteDesktop", RD,
                                            "CreateSession", nullptr, &reply_, ""));
    char* id = nullptr;
    if (session_.empty() ||
        sd_bus_get_property_string(bus_, RD, session_.c_str(), RD_SESSION, "SessionId", nullptr,
                                   &id) < 0) {
      return;
    }
    const std::string cast = object_of(
        sd_bus_call_method(bus_, SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession", nullptr,
                           &reply_, "a{sv}", 1, "remote-desktop-session-id", "s", id));
    std::free(id);
    if (cast.empty()) return;
    // The cursor beside the picture: a click waits until the compositor has moved the pointer.
    stream_ = object_of(sd_bus_call_method(bus_, SC, cast.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                                           "RecordMonitor", nullptr, &reply_, "sa{sv}", "Meta-0",
                                           1, "cursor-mode", "u", 2u));
    if (stream_.empty()) return;
    sd_bus_match_signal(bus_, nullptr, SC, stream_.c_str(), "org.gnome.Mutter.ScreenCast.Stream",
                        "PipeWireStreamAdded", &on_stream_added, this);
    if (call("Start", "") < 0) return;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (node_ == 0 && std::chrono::steady_clock::now() < end) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      if (node_ == 0) sd_bus_wait(bus_, 100000);
    }
    if (node_ == 0 || !look_again()) return;
    // A new keyboard's first key only brings its keymap to the window with the focus, which
    // drops it: a Shift does that before the keys that count.
    press({KEY_LEFTSHIFT});
  }
  ~PersonAtScreen() {
    eyes_.reset();
    if (!session_.empty()) call("Stop", "");
    sd_bus_message_unref(reply_);
    sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return eyes_ != nullptr; }

  // Whether the screen shows, within a limit, a picture for which `seen` holds. Each look is a
  // stream of its own: a stream that watched a window appear was seen to keep a frame from the
  // middle of the appearance until the next change.
  bool sees(const std::function<bool(const cekirdek::Picture&)>& seen,
            std::chrono::milliseconds limit = 30s) {
    return wait_for(
        [&] {
          const auto end = std::chrono::steady_clock::now() + 300ms;
          while (eyes_ && std::chrono::steady_clock::now() < end) {
            eyes_->next_frame(picture_, 20ms);
            if (!picture_.empty() && picture_.whole() && seen(picture_)) return true;
          }
          look_again();
          return false;
        },
        limit);
  }

  // Evdev key codes, pressed in order and released in reverse.
  void press(std::initializer_list<std::uint32_t> keys) {
    for (std::uint32_t k : keys) key(k, true);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) key(*k, false);
    std::this_thread::sleep_for(150ms);  // a hand's pace; the dialog redraws between keys
  }

  // The left button at (x, y) once the pointer shows there.
  bool click(double x, double y) {
    call("NotifyPointerMotionAbsolute", "sdd", stream_.c_str(), x, y);
    const bool there = wait_for(
        [&] {
          if (eyes_) eyes_->next_frame(picture_, 10ms);  // keeps the stream's cursor coming
          std::lock_guard lock(cursor_mutex_);
          return std::abs(cursor_.first - x) <= 1 && std::abs(cursor_.second - y) <= 1;
        },
        5s);
    call("NotifyPointerButton", "ib", 0x110, 1);
    call("NotifyPointerButton", "ib", 0x110, 0);
    std::this_thread::sleep_for(150ms);
    return there;
  }

 private:
  static constexpr const char* RD = "org.gnome.Mutter.RemoteDesktop";
  static constexpr const char* RD_SESSION = "org.gnome.Mutter.RemoteDesktop.Session";
  static constexpr const char* SC = "org.gnome.Mutter.ScreenCast";

  bool look_again() {
    picture_.clear();  // borrowed from the stream that ends now
    eyes_.reset();
    auto eyes = cekirdek::open_pipewire_frames(node_, [this](const cekirdek::StreamCursor& c) {
      std::lock_guard lock(cursor_mutex_);
      cursor_ = {c.x, c.y};
    });
    if (eyes) eyes_ = std::move(*eyes);
    return eyes_ != nullptr;
  }

  // The object path a call answered with ("" when it failed).
  std::string object_of(int r) {
    const char* path = nullptr;
    std::string out;
    if (r >= 0 && sd_bus_message_read(reply_, "o", &path) >= 0) out = path;
    reply_ = sd_bus_message_unref(reply_);
    return out;
  }
  template <class... Args>
  int call(const char* method, const char* types, Args... args) {
    return sd_bus_call_method(bus_, RD, session_.c_str(), RD_SESSION, method, nullptr, nullptr,
                              types, args...);
  }
  void key(std::uint32_t code, bool down) {
    call("NotifyKeyboardKeycode", "ub", code, static_cast<int>(down));
    std::this_thread::sleep_for(30ms);
  }
  static int on_stream_added(sd_bus_message* m, void* data, sd_bus_error*) {
    sd_bus_message_read(m, "u", &static_cast<PersonAtScreen*>(data)->node_);
    return 0;
  }

  sd_bus* bus_ = nullptr;
  sd_bus_message* reply_ = nullptr;
  std::string session_;
  std::string stream_;
  std::uint32_t node_ = 0;
  std::unique_ptr<cekirdek::PipeWireFrames> eyes_;
  cekirdek::Picture picture_;
  std::mutex cursor_mutex_;
  std::pair<std::int32_t, std::int32_t> cursor_{-1, -1};
};

std::array<int, 3> rgb_of(const cekirdek::Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = p.pixels().data() + (std::size_t{y} * p.width + x) * 4;
  return {px[2], px[1], px[0]};
}

// The portal's dialog: a light window over the middle of the screen, where the test window is
// blue (its Share and Cancel buttons sit in a bar above y = 260; 640,480 is bare dialog).
bool dialog_showing(const cekirdek::Picture& p) {
  if (p.width < 1280 || p.height < 720) return false;
  for (const auto& [x, y] : {std::pair{640u, 360u}, std::pair{640u, 480u}}) {
    for (int c : rgb_of(p, x, y)) {
      if (c < 0xe0) return false;
    }
  }
  return true;
}

bool picture_shows_window(const cekirdek::Picture& p) {
  if (p.width < 1280 || p.height < 720 || !p.whole()) return false;
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = p.pixels().data() + (std::size_t{y} * p.width + x) * 4;
    return std::array<int, 3>{px[2], px[1], px[0]};
  };
  // The block's edges where the window drew them, (200,100)-(400,300), and the corners.
  struct Probe {
    std::uint32_t x, y;
    std::array<int, 3> rgb;
  };
  for (const Probe& probe :
       {Probe{199, 200, WINDOW_RGB}, Probe{200, 200, BLOCK_RGB}, Probe{399, 200, BLOCK_RGB},
        Probe{400, 200, WINDOW_RGB}, Probe{300, 99, WINDOW_RGB}, Probe{300, 100, BLOCK_RGB},
        Probe{300, 299, BLOCK_RGB}, Probe{300, 300, WINDOW_RGB}, Probe{2, 2, WINDOW_RGB},
        Probe{1277, 717, WINDOW_RGB}, Probe{640, 360, WINDOW_RGB}}) {
    if (at(probe.x, probe.y) != probe.rgb) return false;
  }
  return true;
}

class PortalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(display_session(), DisplaySession::WAYLAND) << "run through scripts/with-mutter.sh";
    ASSERT_TRUE(masaustu::wayland_through_portal()) << "run with BZ_WAYLAND_PORTAL=1";
    // A Qt program's start, which a loaded machine can stretch well past 15 s.
    ASSERT_TRUE(window_.line_starting("hazir", 0, 60s).has_value()) << "the test window did not show";
    ASSERT_TRUE(person_.ready()) << "the compositor's remote-desktop interface is not there";
    // Painted is not yet shown: a window the compositor maps after the dialog covers it.
    ASSERT_TRUE(person_.sees(picture_shows_window)) << "the compositor did not show the window";
  }

  // Once the dialog shows, a click on its bare middle gives it the keyboard (the compositor need
  // not have given a new window the focus), then the keys.
  bool answer_dialog(std::initializer_list<std::initializer_list<std::uint32_t>> keys) {
    if (!person_.sees(dialog_showing)) return false;
    if (!person_.click(640, 480)) return false;
    for (const auto& k : keys) person_.press(k);
    return true;
  }

  TestWindow window_;
  PersonAtScreen person_;
};

// The person allows it from the keyboard: remote interaction switched on and the dialog's Share
// button pressed. The host then sees the test window and its clicks land.
TEST_F(PortalSession, AllowedInTheDialogTheHostSeesTheScreenAndClicksLand) {
  std::optional<Result<cekirdek::CaptureBackend>> backend;
  std::thread host(
      [&] { backend.emplace(bz::host::capture_backend_opener(bz::host::desktop_backend())()); });
  // The only monitor comes chosen; the remote interaction's switch is off.
  const bool answered = answer_dialog({{KEY_TAB},  // the monitor
                                       {KEY_TAB},  // "Allow remote interaction"
                                       {KEY_SPACE},
                                       {KEY_LEFTALT, KEY_S}});  // "_Share"
  host.join();
  ASSERT_TRUE(answered) << "the portal's dialog did not show";
  ASSERT_TRUE(backend->ok()) << backend->error();
  EXPECT_TRUE(person_.sees([](const cekirdek::Picture& p) { return !dialog_showing(p); }, 5s))
      << "the dialog stayed";

  const auto screens = cekirdek::enumerate_screens(*(*backend)->displays);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].width, 1280u);
  EXPECT_EQ(screens[0].height, 720u);
  auto grabber = (*backend)->displays->open_output(screens[0]);
  ASSERT_TRUE(grabber.ok()) << grabber.error();
  cekirdek::Picture picture;
  EXPECT_TRUE(wait_for([&] {
    (*grabber)->acquire_frame(picture, 20ms);
    return picture_shows_window(picture);
  })) << "the stream did not show the test window";

  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  for (const auto& [x, y] : {std::pair{321, 187}, std::pair{1100, 650}}) {
    const std::size_t before = window_.count();
    (*sink)->inject(giris::PointerMove{static_cast<double>(x), static_cast<double>(y)});
    (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, true});
    (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, false});
    // Frames are taken as a session takes them, so the stream's cursor keeps coming.
    std::optional<std::string> line;
    wait_for([&] {
      (*grabber)->acquire_frame(picture, 10ms);
      line = window_.line_starting("tik ", before, 0ms);
      return line.has_value();
    });
    ASSERT_TRUE(line.has_value()) << "no click arrived for " << x << "," << y;
    int gx = -1, gy = -1;
    ASSERT_EQ(std::sscanf(line->c_str(), "tik %d %d", &gx, &gy), 2) << *line;
    EXPECT_LE(std::abs(gx - x), 3) << *line;
    EXPECT_LE(std::abs(gy - y), 3) << *line;
  }
}

// The person shares the screen but leaves remote interaction off: the picture comes, and the
// technician's input goes nowhere (the portal would refuse each call).
TEST_F(PortalSession, ScreenWithoutRemoteInteractionTakesNoInput) {
  std::optional<Result<cekirdek::CaptureBackend>> backend;
  std::thread host(
      [&] { backend.emplace(bz::host::capture_backend_opener(bz::host::desktop_backend())()); });
  const bool answered = answer_dialog({{KEY_LEFTALT, KEY_S}});
  host.join();
  ASSERT_TRUE(answered) << "the portal's dialog did not show";
  ASSERT_TRUE(backend->ok()) << backend->error();
  const auto screens = cekirdek::enumerate_screens(*(*backend)->displays);
  ASSERT_EQ(screens.size(), 1u);
  auto grabber = (*backend)->displays->open_output(screens[0]);
  ASSERT_TRUE(grabber.ok()) << grabber.error();
  cekirdek::Picture picture;
  EXPECT_TRUE(wait_for([&] {
    (*grabber)->acquire_frame(picture, 20ms);
    return picture_shows_window(picture);
  })) << "the stream did not show the test window";

  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  const std::size_t before = window_.count();
  (*sink)->inject(giris::PointerMove{321, 187});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, true});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, false});
  EXPECT_FALSE(window_.line_starting("tik ", before, 2s).has_value());
}

// with-portal.sh with BZ_PORTAL_PID_FILE: the portal is killed while a capture runs; the
// capture ends with the reason, and input into the ended session goes nowhere without blocking.
TEST_F(PortalSession, ThePortalEndingEndsTheSessionWithItsReason) {
  const char* pid_file = std::getenv("BZ_PORTAL_PID_FILE");
  ASSERT_NE(pid_file, nullptr);
  pid_t portal = 0;
  std::ifstream(pid_file) >> portal;
  ASSERT_GT(portal, 0);

  std::optional<Result<cekirdek::CaptureBackend>> backend;
  std::thread host(
      [&] { backend.emplace(bz::host::capture_backend_opener(bz::host::desktop_backend())()); });
  const bool answered = answer_dialog({{KEY_TAB}, {KEY_TAB}, {KEY_SPACE}, {KEY_LEFTALT, KEY_S}});
  host.join();
  ASSERT_TRUE(answered) << "the portal's dialog did not show";
  ASSERT_TRUE(backend->ok()) << backend->error();
  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  ASSERT_FALSE((*backend)->displays->ended().has_value());

  ASSERT_EQ(kill(portal, SIGKILL), 0);
  std::optional<std::string> why;
  EXPECT_TRUE(wait_for([&] { return (why = (*backend)->displays->ended()).has_value(); }, 15s))
      << "the session did not end with the portal";
  EXPECT_EQ(why.value_or(""), masaustu::TEXT_SCREEN_NOT_SHARED);
  (*sink)->inject(giris::PointerMove{10, 10});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, true});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, false});
}

// The person closes the dialog: the host says so, and the capture, input and clipboard that ask
// next within the minute get the same answer without the person being asked again.
TEST_F(PortalSession, RefusedInTheDialogTheHostSaysSoAndDoesNotAskAgainAtOnce) {
  std::optional<Result<cekirdek::CaptureBackend>> backend;
  std::thread host(
      [&] { backend.emplace(bz::host::capture_backend_opener(bz::host::desktop_backend())()); });
  const bool answered = answer_dialog({{KEY_ESC}});
  host.join();
  ASSERT_TRUE(answered) << "the portal's dialog did not show";
  ASSERT_FALSE(backend->ok());
  EXPECT_EQ(backend->error(), masaustu::TEXT_PORTAL_REFUSED);

  const auto asked = std::chrono::steady_clock::now();
  auto sink = host::desktop_input_sink()();
  ASSERT_FALSE(sink.ok());
  EXPECT_EQ(sink.error(), masaustu::TEXT_PORTAL_REFUSED);
  // Given at once: a dialog would have waited for the person.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
}

// The agent (its own ctest: the agent mode stays for the process) on a portal desktop with nobody
// at the computer: the dialog shows and goes unanswered, and the technician is told that this
// desktop needs someone there to accept it, not merely that time ran out.
TEST_F(PortalSession, UnattendedNobodyAnswersTheDialogTheTechnicianIsToldSomeoneMustAccept) {
  auto user = account_of(::getuid());
  ASSERT_TRUE(user.has_value());
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);
  user->session_bus = bus;
  set_console_session(std::make_shared<FixedConsoleSession>(*user));
  set_agent_mode();
  std::optional<Result<std::shared_ptr<masaustu::WaylandSession>>> started;
  std::thread agent([&] { started.emplace(masaustu::start_portal_session(std::chrono::seconds(3))); });
  const bool asked = person_.sees(dialog_showing);
  agent.join();
  EXPECT_TRUE(asked) << "the portal's dialog did not show";
  ASSERT_FALSE(started->ok());
  EXPECT_EQ(started->error(), masaustu::TEXT_PORTAL_UNATTENDED);
}

}  // namespace
}  // namespace bz
