// Under a private Xvfb server (started by the test script): the X11 display system, and the
// whole capture thread from a pattern drawn on the screen to decoded H.264 pictures.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "capture_fakes.h"
#include "ev/cekirdek/all_screens_canvas.h"
#include "ev/cekirdek/capture_loop.h"
#include "ev/cekirdek/capture_source.h"
#include "ev/cekirdek/screen_list.h"
#include "ev/mod/worker_reports.h"
#include "h264_test_decoder.h"
#include "ortak/json.h"

namespace bz::cekirdek {
namespace {

using namespace std::chrono_literals;
using testing::DecodedPicture;
using testing::H264TestDecoder;

// Eight vertical bars, red, green, blue each 0 or 255 (RGB).
constexpr std::uint8_t BARS[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// A test client of the server: draws the bar pattern in a window over the whole screen (its
// background, so the server repaints it by itself), with a text cursor, and moves the pointer.
class XClient {
 public:
  XClient() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    width_ = screen_->width_in_pixels;
    height_ = screen_->height_in_pixels;
  }
  ~XClient() { xcb_disconnect(c_); }
  bool ok() const { return screen_ != nullptr; }
  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }

  void show_bars() {
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, pixmap, screen_->root, width_, height_);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    for (int bar = 0; bar < 8; ++bar) {
      const std::uint32_t pixel = (BARS[bar][0] << 16) | (BARS[bar][1] << 8) | BARS[bar][2];
      xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &pixel);
      const xcb_rectangle_t r{static_cast<std::int16_t>(bar * width_ / 8), 0,
                              static_cast<std::uint16_t>(width_ / 8), height_};
      xcb_poly_fill_rectangle(c_, pixmap, gc, 1, &r);
    }
    // The core cursor font's I-beam, named as cursor themes name it.
    const xcb_font_t font = xcb_generate_id(c_);
    xcb_open_font(c_, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    xcb_create_glyph_cursor(c_, cursor, font, font, 152, 153, 0, 0, 0, 65535, 65535, 65535);
    xcb_xfixes_query_version_reply_t* v =
        xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr);
    std::free(v);
    xcb_xfixes_set_cursor_name(c_, cursor, 5, "xterm");

    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {pixmap, 1, cursor};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, width_, height_, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_CURSOR, values);
    xcb_map_window(c_, window_);
    sync();
  }

  // Paints a rectangle of one colour (0xRRGGBB) into the bars' window.
  void fill(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t rgb) {
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, window_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t r{x, y, w, h};
    xcb_poly_fill_rectangle(c_, window_, gc, 1, &r);
    xcb_free_gc(c_, gc);
    sync();
  }

  void move_pointer(std::int16_t x, std::int16_t y) {
    xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, x, y);
    sync();
  }

  // A round trip: everything sent before has been handled by the server.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  std::uint16_t width_ = 0, height_ = 0;
};

// Waits for `done` with a time limit, looking again every few milliseconds.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Two "monitors" side by side on the one wide Xvfb screen, which itself lists a single monitor.
class TwoMonitors final : public Displays {
 public:
  TwoMonitors(std::unique_ptr<Displays> x, std::uint32_t w, std::uint32_t h) : x_(std::move(x)) {
    screens_ = {testing::screen("B", 1, static_cast<std::int32_t>(w / 2), 0, w / 2, h, false),
                testing::screen("A", 0, 0, 0, w / 2, h, true)};
  }
  std::vector<ScreenEntry> list_screens() override { return screens_; }
  Result<std::unique_ptr<ScreenGrabber>> open_output(const ScreenEntry& s) override {
    return x_->open_output(s);
  }
  Result<std::unique_ptr<ScreenGrabber>> open_primary() override { return x_->open_primary(); }

 private:
  std::unique_ptr<Displays> x_;
  std::vector<ScreenEntry> screens_;
};

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/with-xvfb.sh";
    ASSERT_TRUE(client_.ok());
    client_.show_bars();
  }

  // The RGB of the bar under column x.
  const std::uint8_t* bar_at(std::uint32_t x) const { return BARS[x * 8 / client_.width()]; }

  XClient client_;
};

TEST_F(X11Capture, ListsTheMonitorAndGrabsExactlyWhatIsOnTheScreen) {
  X11CaptureBackend x = open_x11_capture_backend();
  const auto screens = enumerate_screens(*x.displays);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].left, 0);
  EXPECT_EQ(screens[0].width, client_.width());
  EXPECT_EQ(screens[0].height, client_.height());
  EXPECT_TRUE(screens[0].primary);
  EXPECT_FALSE(screens[0].name.empty());

  auto grabber = x.displays->open_output(screens[0]);
  ASSERT_TRUE(grabber.ok()) << grabber.error();
  Picture picture;
  ASSERT_EQ((*grabber)->acquire_frame(picture, 5ms), FrameResult::NEW_FRAME);
  ASSERT_EQ(picture.width, client_.width());
  ASSERT_TRUE(picture.whole());
  for (std::uint32_t y = 0; y < picture.height; y += 7) {
    for (std::uint32_t x0 = 0; x0 < picture.width; x0 += 3) {
      const std::uint8_t* px = picture.pixels().data() + (std::size_t{y} * picture.width + x0) * 4;
      const std::uint8_t* rgb = bar_at(x0);
      ASSERT_EQ(px[2], rgb[0]) << x0 << "," << y;
      ASSERT_EQ(px[1], rgb[1]) << x0 << "," << y;
      ASSERT_EQ(px[0], rgb[2]) << x0 << "," << y;
    }
  }

  // A rectangle that no longer fits the screen is an error, not a short copy.
  auto outside =
      x.displays->open_output(testing::screen("gone", 5, client_.width() - 10, 0, 100, 100, false));
  ASSERT_TRUE(outside.ok());
  EXPECT_EQ((*outside)->acquire_frame(picture, 5ms), FrameResult::ERROR);
}

TEST_F(X11Capture, TheCanvasOfTwoMonitorsIsTheWholeScreen) {
  X11CaptureBackend x = open_x11_capture_backend();
  TwoMonitors two(std::move(x.displays), client_.width(), client_.height());
  const auto screens = enumerate_screens(two);
  ASSERT_EQ(screens[0].name, "A");
  auto canvas_source = open_capture_source(baglanti::ALL_SCREENS, screens, two);
  ASSERT_TRUE(canvas_source.ok());
  auto whole = two.open_primary();
  ASSERT_TRUE(whole.ok());
  Picture canvas, root;
  ASSERT_EQ(canvas_source->source->capture(canvas), FrameResult::NEW_FRAME);
  ASSERT_EQ((*whole)->acquire_frame(root, 0ms), FrameResult::NEW_FRAME);
  ASSERT_EQ(canvas.width, root.width);
  ASSERT_EQ(canvas.height, root.height);
  EXPECT_TRUE(std::ranges::equal(canvas.pixels(), root.pixels()));
}

// The X server's damage reports stand for the "new frame" of a grab: a grab of a rectangle that
// nothing painted since the last one leaves the picture as it was, a paint inside it gives the new
// picture, one outside it does not count.
TEST_F(X11Capture, AGrabIsANewFrameOnlyAfterAPaintInsideItsRectangle) {
  X11CaptureBackend x = open_x11_capture_backend();
  TwoMonitors two(std::move(x.displays), client_.width(), client_.height());
  const auto screens = enumerate_screens(two);
  ASSERT_EQ(screens[0].name, "A");  // the left half
  auto left = two.open_output(screens[0]);
  ASSERT_TRUE(left.ok());
  ScreenGrabber& grabber = **left;
  Picture picture;
  ASSERT_EQ(grabber.acquire_frame(picture, 5ms), FrameResult::NEW_FRAME);
  const std::vector<std::uint8_t> first(picture.pixels().begin(), picture.pixels().end());
  const auto rgb_at = [&](const std::uint8_t* pixels, std::uint32_t px, std::uint32_t py) {
    const std::uint8_t* p = pixels + (std::size_t{py} * picture.width + px) * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  };
  const auto pixel = [&](std::uint32_t px, std::uint32_t py) {
    return rgb_at(picture.pixels().data(), px, py);
  };

  EXPECT_EQ(grabber.acquire_frame(picture, 5ms), FrameResult::NO_NEW_FRAME);
  EXPECT_TRUE(std::ranges::equal(picture.pixels(), first));
  const auto right_x = static_cast<std::int16_t>(client_.width() * 3 / 4);
  client_.fill(right_x, 10, 20, 20, 0x123456);
  EXPECT_EQ(grabber.acquire_frame(picture, 5ms), FrameResult::NO_NEW_FRAME);
  EXPECT_TRUE(std::ranges::equal(picture.pixels(), first));

  client_.fill(10, 10, 20, 20, 0x123456);
  // The report may take a moment to arrive: the grab waits for it up to its time-out.
  ASSERT_EQ(grabber.acquire_frame(picture, 5s), FrameResult::NEW_FRAME);
  EXPECT_EQ(pixel(15, 15), 0x123456u);
  EXPECT_EQ(pixel(40, 40), rgb_at(first.data(), 40, 40));
  EXPECT_EQ(grabber.acquire_frame(picture, 5ms), FrameResult::NO_NEW_FRAME);
  EXPECT_EQ(pixel(15, 15), 0x123456u);

  // A paint that arrives while the grab waits ends the wait with the new picture.
  std::thread painter([&] {
    std::this_thread::sleep_for(20ms);
    client_.fill(10, 10, 20, 20, 0x654321);
  });
  const FrameResult waited = grabber.acquire_frame(picture, 5s);
  painter.join();
  ASSERT_EQ(waited, FrameResult::NEW_FRAME);
  EXPECT_EQ(pixel(15, 15), 0x654321u);
}

// The capture loop waits for a change between passes: the wait ends as soon as a paint inside
// the rectangle is reported, leaves the report for the next grab, and lets one outside it pass.
TEST_F(X11Capture, AWaitForAChangeEndsWithAPaintInsideTheRectangle) {
  X11CaptureBackend x = open_x11_capture_backend();
  TwoMonitors two(std::move(x.displays), client_.width(), client_.height());
  const auto screens = enumerate_screens(two);
  auto left = two.open_output(screens[0]);
  ASSERT_TRUE(left.ok());
  ScreenGrabber& grabber = **left;
  Picture picture;
  ASSERT_EQ(grabber.acquire_frame(picture, 5ms), FrameResult::NEW_FRAME);

  EXPECT_FALSE(grabber.wait_for_change(0ms));
  client_.fill(static_cast<std::int16_t>(client_.width() * 3 / 4), 10, 20, 20, 0x224466);
  EXPECT_FALSE(grabber.wait_for_change(50ms));

  std::thread painter([&] {
    std::this_thread::sleep_for(20ms);
    client_.fill(10, 10, 20, 20, 0x446622);
  });
  const bool changed = grabber.wait_for_change(5s);
  painter.join();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(grabber.wait_for_change(0ms));  // still pending: the wait did not take it
  ASSERT_EQ(grabber.acquire_frame(picture, 0ms), FrameResult::NEW_FRAME);
  const std::uint8_t* p = picture.pixels().data() + (std::size_t{15} * picture.width + 15) * 4;
  EXPECT_EQ((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0], 0x446622u);
  EXPECT_FALSE(grabber.wait_for_change(0ms));
}

TEST_F(X11Capture, TheCursorPositionAndShapeFollowThePointer) {
  X11CaptureBackend x = open_x11_capture_backend();
  client_.move_pointer(100, 50);
  std::optional<CursorSample> sample;
  ASSERT_TRUE(wait_for([&] {
    sample = x.cursor->read_cursor();
    return sample && sample->x == 100 && sample->y == 50;
  }));
  EXPECT_TRUE(sample->showing);
  EXPECT_EQ(sample->shape, "text");
}

// The capture thread on the real display and encoder: what the technician would decode.
class CaptureThreadRun {
 public:
  explicit CaptureThreadRun(std::uint64_t selection, std::uint32_t w, std::uint32_t h) {
    auto [tx, rx] = make_video_frame_queue();
    receiver = std::move(rx);
    handles = make_capture_handles(
        std::move(tx), std::make_shared<mod::SessionWorkerReports>(
                           std::make_shared<mod::SupportSession>(mod::SessionOptions{})));
    handles.settings->selected_screen.store(selection);
    X11CaptureBackend x = open_x11_capture_backend();
    CapturePlatform platform{std::make_unique<TwoMonitors>(std::move(x.displays), w, h),
                             std::move(x.cursor), masaustu::system_input_desktop(), create_h264_encoder,
                             &program_clock()};
    thread_ = std::thread([h = handles, p = std::move(platform)]() mutable {
      capture_encode_thread(std::move(h), std::move(p));
    });
    handles.frames.reset();  // only the thread sends
  }
  ~CaptureThreadRun() {
    handles.stop->store(true);
    thread_.join();
  }

  // The next access unit, within a time limit.
  std::optional<EncodedFrame> next() {
    std::optional<EncodedFrame> frame;
    wait_for([&] { return (frame = receiver.try_take()).has_value(); });
    return frame;
  }

  CaptureHandles handles;
  VideoFrameReceiver receiver;

 private:
  std::thread thread_;
};

// BT.601 limited range back to RGB.
std::array<int, 3> to_rgb(int y, int u, int v) {
  const double c = y - 16, d = u - 128, e = v - 128;
  auto clamp = [](double x) { return static_cast<int>(std::clamp(std::lround(x), 0L, 255L)); };
  return {clamp(1.164 * c + 1.596 * e), clamp(1.164 * c - 0.392 * d - 0.813 * e),
          clamp(1.164 * c + 2.017 * d)};
}

TEST_F(X11Capture, TheCaptureThreadSendsDecodableH264OfTheScreen) {
  for (const std::uint64_t selection : {std::uint64_t{1}, baglanti::ALL_SCREENS}) {
    CaptureThreadRun run(selection, client_.width(), client_.height());
    H264TestDecoder decoder;
    const baglanti::CaptureArea area = [&] {
      std::optional<EncodedFrame> first = run.next();
      EXPECT_TRUE(first.has_value());
      if (!first) return baglanti::CaptureArea{};
      EXPECT_TRUE(testing::has_nal(*first, testing::NAL_SPS) &&
                  testing::has_nal(*first, testing::NAL_PPS) &&
                  testing::has_nal(*first, testing::NAL_IDR));
      EXPECT_EQ(decoder.decode(*first).size(), 1u);
      return *run.handles.settings->area.lock();
    }();
    const std::uint32_t half = client_.width() / 2;
    if (selection == 1) {
      EXPECT_EQ(area, (baglanti::CaptureArea{static_cast<std::int32_t>(half), 0, half, client_.height()}));
    } else {
      EXPECT_EQ(area, (baglanti::CaptureArea{0, 0, client_.width(), client_.height()}));
    }
    const Json list = *parse_json(run.handles.screen_list->lock()->value_or("null"));
    EXPECT_EQ(list["secili"], selection);

    // A few frames on, the picture has settled: every bar decodes to its colour.
    DecodedPicture picture;
    for (int i = 0; i < 5; ++i) {
      auto frame = run.next();
      ASSERT_TRUE(frame.has_value());
      EXPECT_FALSE(testing::has_nal(*frame, testing::NAL_IDR));
      for (auto& p : decoder.decode(*frame)) picture = std::move(p);
    }
    ASSERT_EQ(static_cast<std::uint32_t>(picture.width), area.width);
    ASSERT_EQ(static_cast<std::uint32_t>(picture.height), area.height);
    const std::uint32_t w = area.width;
    int checked = 0;
    for (std::uint32_t x0 = 8; x0 + 8 < w; x0 += 40) {
      const std::uint32_t screen_x = area.left + x0;
      if ((screen_x % (client_.width() / 8)) < 8 || (screen_x % (client_.width() / 8)) > 72) {
        continue;  // stay away from the bar edges, where chroma is shared
      }
      const std::uint32_t y = area.height / 2;
      const auto rgb = to_rgb(picture.y[y * w + x0], picture.u[(y / 2) * (w / 2) + x0 / 2],
                              picture.v[(y / 2) * (w / 2) + x0 / 2]);
      const std::uint8_t* expected = bar_at(screen_x);
      ++checked;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(rgb[ch], expected[ch], 12) << "x " << screen_x << " channel " << ch;
      }
    }

    EXPECT_GE(checked, 4);

    // A picture-loss request: an IDR follows within the frames already queued and the next one.
    run.handles.key_frame_request->store(true);
    bool idr = false;
    for (std::size_t i = 0; i < VIDEO_FRAME_QUEUE_CAPACITY + 2 && !idr; ++i) {
      auto frame = run.next();
      ASSERT_TRUE(frame.has_value());
      idr = testing::has_nal(*frame, testing::NAL_IDR);
      decoder.decode(*frame);
    }
    EXPECT_TRUE(idr);
    EXPECT_FALSE(decoder.failed);
  }
}

TEST_F(X11Capture, TheCapturedCursorIsNormalisedToTheSelectedMonitor) {
  CaptureThreadRun run(1, client_.width(), client_.height());  // the right half
  const auto half = static_cast<std::int16_t>(client_.width() / 2);
  const auto cursor_is = [&](const CursorState& expected) {
    return wait_for([&] {
      run.next();  // keep the queue moving
      const auto cursor = *run.handles.cursor->lock();
      return cursor && *cursor == expected;
    });
  };
  client_.move_pointer(static_cast<std::int16_t>(half + half / 4), client_.height() / 2);
  EXPECT_TRUE(cursor_is({0.25f, 0.5f, true, "text"}));
  client_.move_pointer(10, client_.height() / 4);  // on the other monitor
  EXPECT_TRUE(cursor_is({0.0f, 0.25f, false, "text"}));
}

}  // namespace
}  // namespace bz::cekirdek
