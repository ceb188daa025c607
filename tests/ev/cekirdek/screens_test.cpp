#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "capture_fakes.h"
#include "ev/cekirdek/all_screens_canvas.h"
#include "ev/cekirdek/capture_source.h"
#include "ev/cekirdek/screen_list.h"

namespace bz::cekirdek {
namespace {

using testing::FakeDisplays;
using testing::screen;

std::vector<std::string> names(const std::vector<ScreenEntry>& screens) {
  std::vector<std::string> out;
  for (const auto& s : screens) out.push_back(s.name);
  return out;
}

TEST(ScreenOrder, PrimaryFirstThenLeftThenTopStable) {
  std::vector<ScreenEntry> screens = {
      screen("right", 0, 1920, 0, 1920, 1080, false),
      screen("left", 1, -1280, 0, 1280, 1024, false),  // left of the primary
      screen("main", 2, 0, 0, 1920, 1080, true),
      screen("low", 3, 1920, 1080, 800, 600, false),  // same left as "right", lower
      screen("twin", 4, 1920, 0, 1920, 1080, false),  // equal keys: enumeration order kept
  };
  sort_screens(screens);
  EXPECT_EQ(names(screens), (std::vector<std::string>{"main", "left", "right", "twin", "low"}));
  EXPECT_EQ(canvas_geometry(screens).box_left, -1280);
}

TEST(ScreenList, MessageHasSortedKeysAndUnsignedNumbers) {
  const std::vector<ScreenEntry> screens = {screen("DP-1", 0, 0, 0, 1920, 1080, true),
                                            screen("HDMI-1", 1, 1920, 0, 1280, 720, false)};
  EXPECT_EQ(screen_list_message(screens, baglanti::ALL_SCREENS),
            R"({"liste":[{"ad":"DP-1","birincil":true,"gen":1920,"i":0,"yuk":1080},)"
            R"({"ad":"HDMI-1","birincil":false,"gen":1280,"i":1,"yuk":720}],)"
            R"("secili":1000,"t":"ekranlar","tumu":true})");
  EXPECT_EQ(screen_list_message({}, 0), R"({"liste":[],"secili":0,"t":"ekranlar","tumu":true})");
}

TEST(CanvasGeometry, Examples) {
  const std::vector<ScreenEntry> three = {screen("a", 0, 0, 0, 1920, 1080, true),
                                          screen("b", 1, 1920, 0, 1920, 1080, false),
                                          screen("c", 2, 3840, 0, 1920, 1080, false)};
  const CanvasGeometry g3 = canvas_geometry(three);
  EXPECT_DOUBLE_EQ(g3.scale, 2.0 / 3.0);
  EXPECT_EQ(g3.canvas_width, 3840u);
  EXPECT_EQ(g3.canvas_height, 720u);
  EXPECT_EQ(g3.area(), (baglanti::CaptureArea{0, 0, 5760, 1080}));

  const CanvasGeometry g2 = canvas_geometry(std::span(three).first(2));
  EXPECT_EQ(g2.scale, 1.0);
  EXPECT_EQ(g2.canvas_width, 3840u);
  EXPECT_EQ(g2.canvas_height, 1080u);

  // A box narrower than 3 pixels counts as 2 wide; odd sides lose their last pixel.
  const std::vector<ScreenEntry> thin = {screen("a", 0, 5, 7, 1, 101, true),
                                         screen("b", 1, 5, 108, 1, 100, false)};
  const CanvasGeometry gt = canvas_geometry(thin);
  EXPECT_EQ(gt.area(), (baglanti::CaptureArea{5, 7, 2, 201}));
  EXPECT_EQ(gt.canvas_width, 2u);
  EXPECT_EQ(gt.canvas_height, 200u);
}

// Canvas pixel by canvas pixel: which source pixel lands there, by the same rules written out
// the slow way.
void reference_draw(Picture& canvas, const CanvasGeometry& g, std::int32_t left, std::int32_t top,
                    const Picture& p) {
  const double s = g.scale;
  const double dx = double(left) - g.box_left, dy = double(top) - g.box_top;
  const long x0 = std::lround(dx * s), y0 = std::lround(dy * s);
  const long x1 = std::lround((p.width + dx) * s), y1 = std::lround((p.height + dy) * s);
  for (long y = 0; y < long(canvas.height); ++y) {
    for (long x = 0; x < long(canvas.width); ++x) {
      if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
      long sx, sy;
      if (s == 1.0) {
        sx = x - x0;
        sy = y - y0;
      } else {
        sx = std::min<long>(std::max(0.0, std::floor((x - x0 + 0.5) / s)), p.width - 1);
        sy = std::min<long>(std::max(0.0, std::floor((y - y0 + 0.5) / s)), p.height - 1);
      }
      for (int c = 0; c < 4; ++c) {
        canvas.bgra[(std::size_t(y) * canvas.width + x) * 4 + c] =
            p.bgra[(std::size_t(sy) * p.width + sx) * 4 + c];
      }
    }
  }
}

TEST(AllScreensCanvas, CompositionMatchesTheSlowReference) {
  std::mt19937 random(99);
  const std::vector<std::vector<ScreenEntry>> layouts = {
      // two side by side, secondary on the left (no scaling)
      {screen("a", 0, 0, 0, 640, 400, true), screen("b", 1, -320, 50, 320, 240, false)},
      // three wide displays: scaled by 2/3
      {screen("a", 0, 0, 0, 1920, 1080, true), screen("b", 1, 1920, 0, 1920, 1080, false),
       screen("c", 2, 3840, 0, 1920, 1080, false)},
      // stacked and odd sizes, scaled by height
      {screen("a", 0, 0, 0, 1001, 1501, true), screen("b", 1, 13, 1501, 999, 1333, false)},
  };
  for (const auto& layout : layouts) {
    const CanvasGeometry g = canvas_geometry(layout);
    Picture fast, slow;
    fast.resize(g.canvas_width, g.canvas_height);
    std::fill(fast.bgra.begin(), fast.bgra.end(), 0);
    slow = fast;
    for (const ScreenEntry& s : layout) {
      Picture p;
      p.resize(s.width, s.height);
      for (auto& b : p.bgra) b = static_cast<std::uint8_t>(random());
      draw_output(fast, g, s.left, s.top, p);
      reference_draw(slow, g, s.left, s.top, p);
    }
    EXPECT_TRUE(fast.bgra == slow.bgra) << layout.size() << " displays";
  }
}

TEST(AllScreensCanvas, CopiesAreSizedFromThePictureNotTheRectangle) {
  const std::vector<ScreenEntry> layout = {screen("a", 0, 0, 0, 64, 32, true),
                                           screen("b", 1, 64, 0, 64, 32, false)};
  const CanvasGeometry g = canvas_geometry(layout);
  Picture canvas;
  canvas.resize(g.canvas_width, g.canvas_height);
  std::fill(canvas.bgra.begin(), canvas.bgra.end(), 0);
  // Display "b" delivers a smaller image than its rectangle (it was just resized): only that
  // image is drawn, and nothing is read beyond it (ASan would see it).
  const Picture small = testing::tagged_picture(16, 8, 7);
  draw_output(canvas, g, 64, 0, small);
  Picture expected = canvas;
  std::fill(expected.bgra.begin(), expected.bgra.end(), 0);
  reference_draw(expected, g, 64, 0, small);
  EXPECT_TRUE(canvas.bgra == expected.bgra);
  // A picture whose buffer is shorter than its stated size is not drawn at all.
  Picture broken = small;
  broken.bgra.resize(10);
  draw_output(canvas, g, 0, 0, broken);
  EXPECT_TRUE(canvas.bgra == expected.bgra);
}

TEST(AllScreensCanvas, APictureWithMorePixelsThanItsRectangleFillsTheRectangle) {
  // Display "a" is a scaled monitor: 64×32 on the desktop, its pictures 128×64, left half in one
  // colour and right half in another. It fills its own rectangle and leaves "b"'s alone.
  const std::vector<ScreenEntry> layout = {screen("a", 0, 0, 0, 64, 32, true),
                                           screen("b", 1, 64, 0, 64, 32, false)};
  const CanvasGeometry g = canvas_geometry(layout);
  Picture canvas;
  canvas.resize(g.canvas_width, g.canvas_height);
  std::fill(canvas.bgra.begin(), canvas.bgra.end(), 0);
  Picture big;
  big.resize(128, 64);
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) big.bgra[(y * 128 + x) * 4] = x < 64 ? 10 : 20;
  }
  draw_output(canvas, g, baglanti::CaptureArea{0, 0, 64, 32}, big);
  for (const auto& [x, y, want] : {std::tuple{0u, 0u, 10}, {31u, 31u, 10}, {32u, 0u, 20},
                                   {63u, 31u, 20}, {64u, 0u, 0}, {127u, 31u, 0}}) {
    EXPECT_EQ(canvas.bgra[(y * g.canvas_width + x) * 4], want) << x << "," << y;
  }
}

TEST(OpenCaptureSource, SelectionAndFallbacks) {
  FakeDisplays displays;
  displays.screens = {screen("main", 0, 0, 0, 64, 32, true),
                      screen("side", 1, -32, 0, 32, 32, false)};
  const auto sorted = enumerate_screens(displays);

  auto one = open_capture_source(1, sorted, displays);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->index_used, 1u);
  EXPECT_EQ(one->source->area(), (baglanti::CaptureArea{-32, 0, 32, 32}));

  auto fallback = open_capture_source(5, sorted, displays);
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback->index_used, 0u);
  EXPECT_EQ(fallback->source->area(), (baglanti::CaptureArea{0, 0, 64, 32}));

  auto all = open_capture_source(baglanti::ALL_SCREENS, sorted, displays);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->index_used, baglanti::ALL_SCREENS);
  EXPECT_EQ(all->source->area(), (baglanti::CaptureArea{-32, 0, 96, 32}));
  EXPECT_EQ(all->source->width(), 96u);

  // The canvas shows each display at its place: "side" (tag 2) left, "main" (tag 1) right.
  Picture canvas;
  ASSERT_EQ(all->source->capture(canvas), FrameResult::NEW_FRAME);
  EXPECT_EQ(canvas.bgra[0], 2);
  EXPECT_EQ(canvas.bgra[32 * 4], 1);
  EXPECT_EQ(canvas.bgra[32 * 4 + 1], 0);  // x = 0 of "main"

  const std::vector<ScreenEntry> single(sorted.begin(), sorted.begin() + 1);
  auto only = open_capture_source(baglanti::ALL_SCREENS, single, displays);
  ASSERT_TRUE(only.ok());
  EXPECT_EQ(only->index_used, 0u);

  auto none = open_capture_source(0, {}, displays);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(displays.opened.back(), "primary");

  displays.failing_opens = 1;  // one failing output fails the whole canvas
  EXPECT_FALSE(open_capture_source(baglanti::ALL_SCREENS, sorted, displays).ok());
}

TEST(AllScreensCanvas, AnOutputWithoutAFrameIsNotDrawnAndAnErrorFailsThePass) {
  FakeDisplays displays;
  displays.screens = {screen("a", 0, 0, 0, 8, 8, true), screen("b", 1, 8, 0, 8, 8, false)};
  auto opened = open_capture_source(baglanti::ALL_SCREENS, enumerate_screens(displays), displays);
  ASSERT_TRUE(opened.ok());
  Picture canvas;
  // "a" has nothing new: on a fresh canvas it is not drawn (it never delivered), "b" is.
  displays.script("a")->results = {FrameResult::NO_NEW_FRAME};
  ASSERT_EQ(opened->source->capture(canvas), FrameResult::NEW_FRAME);
  EXPECT_EQ(canvas.bgra[0], 0);
  EXPECT_EQ(canvas.bgra[8 * 4], 2);
  // Nothing new from either: no new frame, and the canvas is as it was.
  const std::vector<std::uint8_t> before = canvas.bgra;
  displays.script("a")->results = {FrameResult::NO_NEW_FRAME};
  displays.script("b")->results = {FrameResult::NO_NEW_FRAME};
  EXPECT_EQ(opened->source->capture(canvas), FrameResult::NO_NEW_FRAME);
  EXPECT_EQ(canvas.bgra, before);
  displays.script("b")->results = {FrameResult::ERROR};
  EXPECT_EQ(opened->source->capture(canvas), FrameResult::ERROR);
}

}  // namespace
}  // namespace bz::cekirdek
