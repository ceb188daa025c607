// Inside a private headless GNOME compositor (scripts/with-mutter.sh): the Wayland display system
// and input sink against a native test window of known colours, the whole capture thread from
// the compositor's streams to decoded H.264, two monitors, and the compositor ending mid-session.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

#include "ev/cekirdek/capture_loop.h"
#include "ev/cekirdek/screen_list.h"
#include "ev/giris/input_sink.h"
#include "ev/giris/key_codes.h"
#include "ev/host/desktop_backend.h"
#include "ev/masaustu/wayland_session.h"
#include "h264_test_decoder.h"
#include "ortak/display_session.h"
#include "ortak/json.h"
#include "test_process.h"

namespace bz {
namespace {

using namespace std::chrono_literals;
using cekirdek::testing::DecodedPicture;
using cekirdek::testing::H264TestDecoder;

constexpr std::array<int, 3> WINDOW_RGB{0x33, 0x66, 0xcc};
constexpr std::array<int, 3> BLOCK_RGB{0xcc, 0x66, 0x33};
constexpr std::array<int, 3> CHANGED_RGB{0x33, 0xcc, 0x66};  // the block after a right click

using wayland_testing::TestWindow;
using wayland_testing::wait_for;

class NullReport final : public cekirdek::CaptureReport {
 public:
  void capture_figures(const cekirdek::CaptureFigures&) override {}
  void capture_desktop(std::string_view) override {}
};

// The capture thread as the session starts it (capture_thread_entry), for one selection.
class CaptureRun {
 public:
  // `keep_draining`: frames are taken and dropped on a thread of the run's own, as a session
  // sends them while the technician's input arrives.
  explicit CaptureRun(std::uint64_t selection, bool keep_draining = false) {
    auto [sender, receiver] = cekirdek::make_video_frame_queue();
    receiver_.emplace(std::move(receiver));
    handles = cekirdek::make_capture_handles(std::move(sender), std::make_shared<NullReport>());
    handles.settings->selected_screen.store(selection);
    thread_ = std::thread([this, h = handles]() mutable {
      cekirdek::capture_thread_entry(std::move(h), host::desktop_capture_backend());
      ended_.store(true);
    });
    handles.frames.reset();
    if (keep_draining) {
      drainer_ = std::thread([this] {
        while (!handles.stop->load()) {
          drain();
          std::this_thread::sleep_for(10ms);
        }
      });
    }
  }
  ~CaptureRun() {
    handles.stop->store(true);
    thread_.join();
    if (drainer_.joinable()) drainer_.join();
  }
  std::optional<cekirdek::EncodedFrame> next() {
    std::optional<cekirdek::EncodedFrame> frame;
    wait_for([&] { return (frame = receiver_->try_take()).has_value() || ended_.load(); });
    return frame;
  }
  bool ended() const { return ended_.load(); }
  // Takes what has arrived, as a technician's peer does: the capture thread gives up on a queue
  // that stays full for a few seconds, and would then end without the reason a test waits for.
  void drain() {
    while (receiver_->try_take()) {
    }
  }

  cekirdek::CaptureHandles handles;

 private:
  std::optional<cekirdek::VideoFrameReceiver> receiver_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
  std::thread drainer_;
};

// BT.601 limited range back to RGB.
std::array<int, 3> rgb_at(const DecodedPicture& p, int x, int y) {
  const int w = p.width;
  const double c = p.y[std::size_t(y) * w + x] - 16;
  const double d = p.u[std::size_t(y / 2) * (w / 2) + x / 2] - 128;
  const double e = p.v[std::size_t(y / 2) * (w / 2) + x / 2] - 128;
  auto clamp = [](double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); };
  return {clamp(1.164 * c + 1.596 * e), clamp(1.164 * c - 0.392 * d - 0.813 * e),
          clamp(1.164 * c + 2.017 * d)};
}

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > 12) return false;
  }
  return true;
}

std::string describe(const DecodedPicture& p) {
  const auto hex = [](const std::array<int, 3>& c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c[0], c[1], c[2]);
    return std::string(text);
  };
  std::string text = std::to_string(p.width) + "x" + std::to_string(p.height);
  if (p.width >= 1280 && p.height >= 720) {
    text += ", at 640,360 " + hex(rgb_at(p, 640, 360)) + ", at 300,200 " + hex(rgb_at(p, 300, 200));
  }
  return text;
}

// Decodes frames of the run until `done` holds for one. The capture first sets up its streams
// (on a loaded machine a stream may take several seconds, and one without its first frame is
// connected again): the 20 s for the picture count from the first frame, and the first frame
// may take up to 60 s. `last`, when given, receives what the last decoded picture showed.
std::optional<DecodedPicture> decode_until(CaptureRun& run,
                                           const std::function<bool(const DecodedPicture&)>& done,
                                           std::string* last = nullptr) {
  // A decoder of its own starts at a key frame: the capture is asked for one, as a peer does.
  H264TestDecoder decoder;
  run.handles.key_frame_request->store(true);
  auto end = std::chrono::steady_clock::now() + 60s;
  bool first = true;
  if (last) *last = "no frame";
  while (std::chrono::steady_clock::now() < end && !run.ended()) {
    auto frame = run.next();
    if (!frame) continue;
    if (first) {
      first = false;
      end = std::chrono::steady_clock::now() + 20s;
    }
    for (DecodedPicture& p : decoder.decode(*frame)) {
      if (last) *last = describe(p);
      if (done(p)) return std::move(p);
    }
  }
  if (last && run.ended()) {
    *last += "; the capture ended: " + run.handles.failure->lock()->value_or("");
  }
  return std::nullopt;
}

bool shows_window(const DecodedPicture& p) {
  return p.width >= 1280 && near(rgb_at(p, 640, 360), WINDOW_RGB) &&
         near(rgb_at(p, 300, 200), BLOCK_RGB);
}

bool picture_shows_window(const cekirdek::Picture& p) {
  if (p.width < 1280 || p.height < 720 || !p.whole()) return false;
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = p.pixels().data() + (std::size_t{y} * p.width + x) * 4;
    return std::array<int, 3>{px[2], px[1], px[0]};
  };
  return at(640, 360) == WINDOW_RGB && at(300, 200) == BLOCK_RGB;
}

std::string describe(const cekirdek::Picture& p) {
  if (p.empty() || !p.whole()) return "no picture";
  const std::uint8_t* c = p.pixels().data() + (std::size_t{p.height / 2} * p.width + p.width / 2) * 4;
  char text[80];
  std::snprintf(text, sizeof text, "%ux%u, centre %02x%02x%02x", p.width, p.height, c[2], c[1], c[0]);
  return text;
}

class WaylandSession : public ::testing::Test {
 protected:
  // The window has painted before the compositor maps it: input finds it only once the
  // compositor shows it, so the tests start when the first monitor's stream has it. Each look is
  // a stream of its own, whose first frame is the screen as it is then: a stream that watched the
  // window appear was seen to keep a frame from the middle of the appearance until the next change.
  void SetUp() override {
    ASSERT_EQ(display_session(), DisplaySession::WAYLAND) << "run through scripts/with-mutter.sh";
    // A Qt program's start, which a loaded machine can stretch well past 15 s.
    ASSERT_TRUE(window_.line_starting("hazir", 0, 60s).has_value()) << "the test window did not show";
    auto backend = host::capture_backend_opener(host::desktop_backend())();
    ASSERT_TRUE(backend.ok()) << backend.error();
    const auto screens = cekirdek::enumerate_screens(*backend->displays);
    ASSERT_FALSE(screens.empty());
    cekirdek::Picture picture;
    const bool shown = wait_for([&] {
      auto grabber = backend->displays->open_output(screens[0]);
      if (!grabber) return false;
      const auto end = std::chrono::steady_clock::now() + 300ms;
      while (std::chrono::steady_clock::now() < end) {
        (*grabber)->acquire_frame(picture, 20ms);
        if (picture_shows_window(picture)) return true;
      }
      picture.clear();  // borrowed from the stream that ends now
      return false;
    });
    ASSERT_TRUE(shown) << "the compositor did not show the test window: " << describe(picture);
    backend_ = std::move(*backend);
  }
  TestWindow window_;
  cekirdek::CaptureBackend backend_;  // keeps the remote-desktop session open
};

TEST_F(WaylandSession, TheCaptureThreadSendsTheWindowAtItsPlace) {
  CaptureRun run(0);
  const auto picture = decode_until(run, shows_window);
  ASSERT_TRUE(picture.has_value()) << "no frame showed the test window";
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 720);
  // The block's edges where the window drew them (200,100)-(400,300), to a pixel or two of the
  // colour conversion's blending.
  struct Probe {
    int x, y;
    std::array<int, 3> rgb;
  };
  for (const Probe& p : {Probe{197, 200, WINDOW_RGB}, Probe{203, 200, BLOCK_RGB},
                         Probe{397, 200, BLOCK_RGB}, Probe{403, 200, WINDOW_RGB},
                         Probe{300, 97, WINDOW_RGB}, Probe{300, 103, BLOCK_RGB},
                         Probe{300, 297, BLOCK_RGB}, Probe{300, 303, WINDOW_RGB},
                         Probe{5, 5, WINDOW_RGB}, Probe{1274, 714, WINDOW_RGB}}) {
    EXPECT_TRUE(near(rgb_at(*picture, p.x, p.y), p.rgb)) << p.x << "," << p.y;
  }
  EXPECT_EQ(*run.handles.settings->area.lock(), (baglanti::CaptureArea{0, 0, 1280, 720}));
  const auto screens = run.handles.screen_list->lock()->value_or("");
  EXPECT_NE(screens.find("Meta-0"), std::string::npos) << screens;

  // The cursor as the stream's metadata says, moved by the input sink. The pointer goes back
  // and forth by a pixel, as a technician's hand does, and rests at 500,400: a move that the
  // compositor does not report is followed by the next.
  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  std::optional<cekirdek::CursorState> cursor;
  bool arrived = false;
  for (int attempt = 0; attempt < 20 && !arrived; ++attempt) {
    (*sink)->inject(giris::PointerMove{499, 400});
    (*sink)->inject(giris::PointerMove{500, 400});
    arrived = wait_for(
        [&] {
          run.drain();  // the capture thread publishes the cursor only while it runs
          cursor = *run.handles.cursor->lock();
          return cursor && cursor->visible && std::abs(cursor->x * 1280 - 500) <= 1 &&
                 std::abs(cursor->y * 720 - 400) <= 1;
        },
        500ms);
  }
  EXPECT_TRUE(arrived) << "the cursor position did not arrive: "
                       << (cursor ? std::to_string(cursor->x * 1280) + "," +
                                        std::to_string(cursor->y * 720) +
                                        (cursor->visible ? " shown" : " hidden")
                                  : "none");

  // A change on a still screen, seen by the stream already running: the picture that follows
  // is the window's new one, not a frame kept from before.
  const std::size_t from = window_.count();
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::RIGHT, true});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::RIGHT, false});
  const auto changed = decode_until(run, [](const DecodedPicture& p) {
    return near(rgb_at(p, 300, 200), CHANGED_RGB);
  });
  ASSERT_TRUE(window_.line_starting("degisti", from).has_value()) << "the window did not change";
  ASSERT_TRUE(changed.has_value()) << "the running stream did not show the change";
  EXPECT_TRUE(near(rgb_at(*changed, 640, 360), WINDOW_RGB));
}

// The capture loop waits on a still screen until its stream says the picture changed, as it
// waits for damage on X11, rather than looking again only at its next beat.
TEST_F(WaylandSession, AStillStreamWakesItsWaiterWhenThePictureChanges) {
  const auto screens = cekirdek::enumerate_screens(*backend_.displays);
  auto grabber = backend_.displays->open_output(screens[0]);
  ASSERT_TRUE(grabber.ok()) << grabber.error();
  cekirdek::Picture picture;
  ASSERT_TRUE(wait_for([&] {
    (*grabber)->acquire_frame(picture, 20ms);
    return picture_shows_window(picture);
  })) << describe(picture);
  // Whatever the stream still had is taken, and frames of the window's last paint that come
  // late on a busy machine too: the screen is still once half a second passes without a change.
  bool still = false;
  const auto settle_end = std::chrono::steady_clock::now() + 10s;
  while (!still && std::chrono::steady_clock::now() < settle_end) {
    while ((*grabber)->acquire_frame(picture, 0ms) == cekirdek::FrameResult::NEW_FRAME) {
    }
    still = !(*grabber)->wait_for_change(500ms);
  }
  ASSERT_TRUE(still) << "the stream kept reporting changes on a still screen";
  EXPECT_FALSE((*grabber)->wait_for_change(300ms)) << "a still screen reported a change";

  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  const std::size_t from = window_.count();
  (*sink)->inject(giris::PointerMove{640, 360});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::RIGHT, true});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::RIGHT, false});
  ASSERT_TRUE(window_.line_starting("degisti", from).has_value()) << "the window did not change";
  // The change wakes the waiter, and the frame it announced is there at once.
  bool changed = false;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!changed && std::chrono::steady_clock::now() < end) {
    if (!(*grabber)->wait_for_change(1s)) continue;
    ASSERT_EQ((*grabber)->acquire_frame(picture, 0ms), cekirdek::FrameResult::NEW_FRAME);
    const std::uint8_t* px = picture.pixels().data() + (std::size_t{200} * picture.width + 300) * 4;
    changed = near(std::array<int, 3>{px[2], px[1], px[0]}, CHANGED_RGB);
  }
  EXPECT_TRUE(changed) << "no change was announced: " << describe(picture);
}

// A capture runs beside the input, as in a support session: its stream's cursor tells the input
// when the compositor has moved the pointer.
TEST_F(WaylandSession, AClickLandsWhereItWasSent) {
  CaptureRun run(0, true);
  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  for (const auto& [x, y] : {std::pair{321, 187}, std::pair{1100, 650}, std::pair{2, 3}}) {
    const std::size_t from = window_.count();
    (*sink)->inject(giris::PointerMove{static_cast<double>(x), static_cast<double>(y)});
    (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, true});
    (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, false});
    const auto line = window_.line_starting("tik ", from);
    ASSERT_TRUE(line.has_value()) << "no click arrived for " << x << "," << y;
    int gx = -1, gy = -1;
    ASSERT_EQ(std::sscanf(line->c_str(), "tik %d %d", &gx, &gy), 2) << *line;
    EXPECT_LE(std::abs(gx - x), 3) << *line;
    EXPECT_LE(std::abs(gy - y), 3) << *line;
  }
}

// The compositor stopped for a while (SIGSTOP, then SIGCONT from a thread of its own), as a
// starved compositor is: what the host sends meanwhile waits in the compositor's sockets and is
// handled in one burst once it runs again.
class CompositorPause {
 public:
  CompositorPause(pid_t pid, std::chrono::milliseconds length) : pid_(pid) {
    kill(pid_, SIGSTOP);
    resume_ = std::thread([this, length] {
      std::this_thread::sleep_for(length);
      kill(pid_, SIGCONT);
    });
  }
  ~CompositorPause() { resume_.join(); }

 private:
  pid_t pid_;
  std::thread resume_;
};

// The technician's first click of a connection, sent at once: in every fresh session it lands.
// Each round starts the remote-desktop session anew, as a new connection does, with the capture
// starting beside the input. The compositor's seat has no pointer of its own, so each session's
// first move brings it one, and the window must ask for it before a press can reach it; the
// compositor is paused while the click is sent, as a loaded machine holds it up, so that it
// handles everything in one burst. 30 rounds click where the pointer already is (no move before
// the press), 10 more move and press together, as the page sends a click.
TEST_F(WaylandSession, TheFirstClickOfEachNewSessionLands) {
  const char* pid_file = std::getenv("BZ_MUTTER_PID_FILE");
  ASSERT_NE(pid_file, nullptr) << "run with BZ_MUTTER_PID_FILE (the compositor is paused)";
  pid_t compositor = 0;
  std::ifstream(pid_file) >> compositor;
  ASSERT_GT(compositor, 0);
  backend_ = {};  // no session held over from the set-up: each round's is new
  constexpr int WITHOUT_MOVE = 30, ROUNDS = WITHOUT_MOVE + 10;
  // A lost click is waited for 10 s: after five, the rounds stop, within the test's time limit.
  constexpr std::size_t ENOUGH_LOST = 5;
  std::vector<std::string> lost;
  int rounds = 0;
  for (int round = 0; round < ROUNDS && lost.size() < ENOUGH_LOST; ++round, ++rounds) {
    const bool moves = round >= WITHOUT_MOVE;
    const int x = 150 + (round % 6) * 180, y = 120 + (round % 5) * 120;
    CaptureRun run(0, true);
    auto sink = host::desktop_input_sink()();
    ASSERT_TRUE(sink.ok()) << sink.error();
    const std::size_t from = window_.count();
    {
      CompositorPause pause(compositor, 1s);
      if (moves) {
        (*sink)->inject(giris::PointerMove{static_cast<double>(x), static_cast<double>(y)});
      }
      (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, true});
      (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, false});
    }
    const auto line = window_.line_starting("tik ", from, 10s);
    int gx = -1, gy = -1;
    if (!line || std::sscanf(line->c_str(), "tik %d %d", &gx, &gy) != 2 ||
        (moves && (std::abs(gx - x) > 3 || std::abs(gy - y) > 3))) {
      std::string said;
      for (const std::string& l : window_.lines_from(from)) said += l + "; ";
      lost.push_back("round " + std::to_string(round + 1) +
                     (moves ? " at " + std::to_string(x) + "," + std::to_string(y)
                            : std::string(" without a move")) +
                     ": " + (said.empty() ? "nothing" : said));
    }
  }
  std::string list;
  for (const std::string& l : lost) list += "\n  " + l;
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << rounds << " first clicks lost:" << list;
}

// The session's keymap is Turkish (with-mutter.sh --layout tr): keys go by their position, so the
// keys of US "i", ";" and "[" type "ı", "ş" and "ğ", and Shift with the US "'" key types "İ".
TEST_F(WaylandSession, TypedKeysArriveAsTheSessionsLayoutTypesThem) {
  CaptureRun run(0, true);  // as beside the click test
  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  // The window takes the keyboard once clicked.
  (*sink)->inject(giris::PointerMove{640, 360});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, true});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, false});
  ASSERT_TRUE(window_.line_starting("tik ").has_value());
  const std::size_t from = window_.count();
  auto press = [&](const char* code, bool down) {
    const auto scan = giris::scan_code_for(code);
    ASSERT_TRUE(scan.has_value()) << code;
    (*sink)->inject(giris::KeyEvent{*scan, down});
  };
  for (const char* code : {"KeyI", "Semicolon", "BracketLeft"}) {
    press(code, true);
    press(code, false);
  }
  press("ShiftLeft", true);
  press("Quote", true);
  press("Quote", false);
  press("ShiftLeft", false);
  std::vector<std::string> typed;
  wait_for([&] {
    typed.clear();
    for (const std::string& line : window_.lines_from(from)) {
      if (line.rfind("metin ", 0) == 0) typed.push_back(line.substr(6));
    }
    return typed.size() >= 4;
  });
  EXPECT_EQ(typed, (std::vector<std::string>{"ı", "ş", "ğ", "İ"}));
}

// with-mutter.sh --monitor 1280x720 --monitor 800x600: two screens and the canvas of both.
TEST_F(WaylandSession, TwoMonitorsGiveTwoScreensAndTheCanvas) {
  auto backend = host::capture_backend_opener(host::desktop_backend())();
  ASSERT_TRUE(backend.ok()) << backend.error();
  const auto screens = cekirdek::enumerate_screens(*backend->displays);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].width, 1280u);
  EXPECT_EQ(screens[0].height, 720u);
  EXPECT_EQ(screens[1].width, 800u);
  EXPECT_EQ(screens[1].height, 600u);
  // Side by side, as the compositor laid them out.
  EXPECT_EQ(screens[1].left, screens[0].left + 1280) << screens[1].left;
  EXPECT_EQ(screens[0].top, 0);
  EXPECT_EQ(screens[1].top, 0);

  CaptureRun run(baglanti::ALL_SCREENS);
  std::string last;
  const auto canvas = decode_until(run, shows_window, &last);
  ASSERT_TRUE(canvas.has_value()) << "no canvas showed the test window; the last: " << last;
  EXPECT_EQ(canvas->width, 2080);
  EXPECT_EQ(canvas->height, 720);
  EXPECT_EQ(*run.handles.settings->area.lock(), (baglanti::CaptureArea{0, 0, 2080, 720}));
  // Below the second monitor the canvas stays black.
  EXPECT_TRUE(near(rgb_at(*canvas, 1680, 700), {0, 0, 0}));
  const std::string list = run.handles.screen_list->lock()->value_or("");
  EXPECT_NE(list.find("Meta-1"), std::string::npos) << list;
}

// The screens in the capture's last screen list ("ekranlar"), or -1 without one.
int listed_screens(CaptureRun& run) {
  const std::string message = run.handles.screen_list->lock()->value_or("");
  const Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("liste")) return -1;
  return static_cast<int>(parsed["liste"].size());
}

// A monitor added while a capture runs (a screen cast of a virtual monitor, which the compositor
// lays out beside the first) and then removed: the screen list follows both ways, the picture
// goes on, and a click still lands.
TEST_F(WaylandSession, AMonitorAddedAndRemovedMidSessionIsFollowed) {
  CaptureRun run(0);
  int screens = -1;
  // Frames are taken while waiting, as a peer takes them.
  const auto listed = [&](int count) {
    return wait_for(
        [&] {
          run.drain();
          return (screens = listed_screens(run)) == count;
        },
        30s);
  };
  ASSERT_TRUE(listed(1)) << screens;

  auto added = std::make_unique<TestWindow>(
      std::vector<std::string>{BZ_VIRTUAL_MONITOR, "800", "600"});
  ASSERT_TRUE(added->line_starting("hazir", 0, 30s).has_value()) << "no virtual monitor";
  EXPECT_TRUE(listed(2)) << "the screen list did not grow: " << screens;
  const std::string grown = run.handles.screen_list->lock()->value_or("");
  EXPECT_NE(grown.find("\"gen\":800"), std::string::npos) << grown;

  added.reset();  // the cast stops: the monitor goes
  EXPECT_TRUE(listed(1)) << "the screen list did not shrink: " << screens;
  EXPECT_FALSE(run.ended()) << run.handles.failure->lock()->value_or("");
  std::string last;
  ASSERT_TRUE(decode_until(run, shows_window, &last).has_value())
      << "the picture did not go on after the monitors changed: " << last;
  EXPECT_EQ(*run.handles.settings->area.lock(), (baglanti::CaptureArea{0, 0, 1280, 720}));

  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();
  // The click is the new session's first move and press: after the monitors changed, such a
  // press was lost now and then although the stream had shown the pointer over the window.
  const std::size_t from = window_.count();
  (*sink)->inject(giris::PointerMove{321, 187});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, true});
  (*sink)->inject(giris::ButtonEvent{giris::MouseButton::LEFT, false});
  const auto click = window_.line_starting("tik ", from);
  std::string said;
  for (const std::string& line : window_.lines_from(from)) said += line + "; ";
  ASSERT_TRUE(click.has_value()) << "no click arrived after the monitors changed: " << said;
  int gx = -1, gy = -1;
  ASSERT_EQ(std::sscanf(click->c_str(), "tik %d %d", &gx, &gy), 2) << *click;
  EXPECT_LE(std::abs(gx - 321), 3) << *click;
  EXPECT_LE(std::abs(gy - 187), 3) << *click;
}

// with-mutter.sh with BZ_MUTTER_PID_FILE: the compositor is killed while a capture runs.
TEST_F(WaylandSession, TheCompositorEndingEndsTheCaptureWithItsReason) {
  const char* pid_file = std::getenv("BZ_MUTTER_PID_FILE");
  ASSERT_NE(pid_file, nullptr);
  pid_t mutter = 0;
  std::ifstream(pid_file) >> mutter;
  ASSERT_GT(mutter, 0);

  CaptureRun run(0);
  ASSERT_TRUE(decode_until(run, shows_window).has_value());
  auto sink = host::desktop_input_sink()();
  ASSERT_TRUE(sink.ok()) << sink.error();

  ASSERT_EQ(kill(mutter, SIGKILL), 0);
  EXPECT_TRUE(wait_for(
      [&] {
        run.drain();
        return run.ended();
      },
      30s))
      << "the capture thread did not end";
  EXPECT_EQ(run.handles.failure->lock()->value_or(""), masaustu::TEXT_SCREEN_NOT_SHARED);
  // Input into the ended session goes nowhere and does not block.
  (*sink)->inject(giris::PointerMove{10, 10});
  (*sink)->inject(giris::KeyEvent{*giris::scan_code_for("KeyA"), true});
}

// A technician who switches screens opens a monitor's stream again and again. The compositor
// has a pool of 16 buffers per stream and does not take back those a departing reader kept: each
// opening must still get its picture (the reader's own reconnection cannot mend an empty pool).
TEST_F(WaylandSession, AMonitorsStreamOpenedAgainAndAgainStillGivesItsPicture) {
  const auto screens = cekirdek::enumerate_screens(*backend_.displays);
  for (int opening = 1; opening <= 24; ++opening) {
    auto grabber = backend_.displays->open_output(screens[0]);
    ASSERT_TRUE(grabber.ok()) << grabber.error();
    cekirdek::Picture picture;  // the reader holds the buffer it was taken from
    bool taken = false;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!taken && std::chrono::steady_clock::now() < end) {
      taken = (*grabber)->acquire_frame(picture, 50ms) == cekirdek::FrameResult::NEW_FRAME &&
              picture.whole();
    }
    picture.clear();  // borrowed from the stream that ends now
    ASSERT_TRUE(taken) << "opening " << opening << " got no picture";
  }
}

}  // namespace
}  // namespace bz
