// The overlay thread against a recording window: when it shows, hides, repaints and moves the
// window, and what it leaves behind.

#include "ev/cizim/drawing_overlay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bz::cizim {
namespace {

using namespace std::chrono_literals;

// What the window was asked to do, shared with the test.
struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::size_t painted_pixels = 0;
  baglanti::CaptureArea size;
  bool refuse = false;

  void add(std::string call) {
    {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
    }
    changed.notify_all();
  }
  // Waits until `call` appears after the first `from` calls; the calls then.
  bool wait_for(const std::string& call, std::size_t from = 0) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] {
      for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i] == call) return true;
      return false;
    });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

Record* record = nullptr;

class FakeWindow final : public OverlayWindow {
 public:
  ~FakeWindow() override { record->add("destroyed"); }
  void service() override {}
  void move_to(const baglanti::CaptureArea& a) override {
    record->add("move " + std::to_string(a.width) + "x" + std::to_string(a.height));
  }
  void show() override { record->add("show"); }
  void hide() override { record->add("hide"); }
  void paint(const OverlayRaster& picture) override {
    std::size_t n = 0;
    for (std::uint8_t p : picture.pixels()) n += p != 0;
    {
      std::lock_guard lock(record->mutex);
      record->painted_pixels = n;
      record->size = {0, 0, picture.width(), picture.height()};
    }
    record->add("paint");
  }
};

std::unique_ptr<OverlayWindow> make_fake(const baglanti::CaptureArea& area) {
  record->add("create " + std::to_string(area.width) + "x" + std::to_string(area.height));
  if (record->refuse) return nullptr;
  return std::make_unique<FakeWindow>();
}

Stroke dot(std::uint32_t id) { return Stroke{.id = id, .colour = 1, .points = {{0.5f, 0.5f}}}; }

class DrawingOverlayThread : public ::testing::Test {
 protected:
  void SetUp() override {
    record = &rec_;
    *area_->lock() = {10, 20, 400, 300};
  }
  void TearDown() override { record = nullptr; }

  void start() {
    auto [sender, receiver] = make_drawing_channel();
    sender_.emplace(std::move(sender));
    thread_ = std::thread(run_drawing_overlay, std::move(receiver), area_, make_fake,
                          std::ref(store_));
  }

  Record rec_;
  StrokeStore store_;
  std::shared_ptr<baglanti::SharedCaptureArea> area_ = std::make_shared<baglanti::SharedCaptureArea>();
  std::optional<DrawingSender> sender_;
  std::thread thread_;
};

TEST_F(DrawingOverlayThread, ShowsOnStrokesHidesWhenClearedFollowsTheAreaAndEndsClean) {
  store_.apply(dot(99));  // a drawing left from an earlier overlay is cleared at the start
  start();
  ASSERT_TRUE(rec_.wait_for("create 400x300"));
  ASSERT_TRUE(sender_->try_send(dot(1)));
  ASSERT_TRUE(rec_.wait_for("show"));
  EXPECT_EQ(store_.count(), 1u);
  {
    std::lock_guard lock(rec_.mutex);
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"create 400x300", "paint", "show"}));
    EXPECT_EQ(rec_.size, (baglanti::CaptureArea{0, 0, 400, 300}));
    EXPECT_GT(rec_.painted_pixels, 0u);
  }

  std::size_t mark = rec_.count();
  ASSERT_TRUE(sender_->try_send(ClearDrawing{}));
  ASSERT_TRUE(rec_.wait_for("hide", mark));
  EXPECT_EQ(store_.count(), 0u);

  // Shown again by the next stroke; painted again, not re-shown, by the one after.
  mark = rec_.count();
  ASSERT_TRUE(sender_->try_send(dot(2)));
  ASSERT_TRUE(rec_.wait_for("show", mark));
  mark = rec_.count();
  ASSERT_TRUE(sender_->try_send(dot(3)));
  ASSERT_TRUE(rec_.wait_for("paint", mark));

  // The captured screen changes: the window moves and is painted at the new size.
  mark = rec_.count();
  *area_->lock() = {0, 0, 800, 600};
  ASSERT_TRUE(rec_.wait_for("move 800x600", mark));
  ASSERT_TRUE(rec_.wait_for("paint", mark));
  {
    std::lock_guard lock(rec_.mutex);
    EXPECT_EQ(rec_.size, (baglanti::CaptureArea{0, 0, 800, 600}));
    const std::vector<std::string> after(rec_.calls.begin() + static_cast<std::ptrdiff_t>(mark),
                                         rec_.calls.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), "show"), 0);
  }

  // Dropping the sending end closes the overlay: the window goes and the drawing with it.
  sender_.reset();
  thread_.join();
  EXPECT_EQ(rec_.calls.back(), "destroyed");
  EXPECT_EQ(store_.count(), 0u);
}

TEST_F(DrawingOverlayThread, WithoutAWindowTheChannelIsEmptiedUntilItCloses) {
  rec_.refuse = true;
  start();
  ASSERT_TRUE(rec_.wait_for("create 400x300"));
  for (std::uint32_t id = 0; id < 50; ++id) ASSERT_TRUE(sender_->try_send(dot(id)));
  sender_.reset();
  thread_.join();
  EXPECT_EQ(store_.count(), 0u);
  EXPECT_EQ(rec_.count(), 1u);
}

}  // namespace
}  // namespace bz::cizim
