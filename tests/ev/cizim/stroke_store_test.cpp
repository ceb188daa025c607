// The stroke store's rules: extending a stroke by id, the point and stroke limits, clearing.

#include "ev/cizim/stroke_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bz::cizim {
namespace {

Stroke stroke(std::uint32_t id, std::uint8_t colour, std::size_t points, float x = 0.5f) {
  return Stroke{.id = id, .colour = colour, .points = std::vector<StrokePoint>(points, {x, 0.5f})};
}

std::vector<Stroke> held(const StrokeStore& store) {
  std::vector<Stroke> out;
  store.visit([&](const std::deque<Stroke>& s) { out.assign(s.begin(), s.end()); });
  return out;
}

std::string message(std::uint32_t id, int colour, std::size_t numbers) {
  std::string p;
  for (std::size_t i = 0; i < numbers; ++i) p += (i ? "," : "") + std::string(i % 2 ? "0.5" : "0.25");
  return R"({"t":"ciz","id":)" + std::to_string(id) + R"(,"r":)" + std::to_string(colour) +
         R"(,"p":[)" + p + "]}";
}

TEST(StrokeStore, MessagesWithOneIdExtendOneStrokeWhoseColourAndPlaceStay) {
  StrokeStore store;
  store.apply(stroke(1, 2, 1));
  for (const auto& [numbers, colour] : {std::pair{400, 1}, {400, 3}, {2, 0}}) {
    const auto parsed = parse_stroke(Json::parse(message(9, colour, numbers)));
    ASSERT_TRUE(parsed);
    store.apply(*parsed);
  }
  store.apply(stroke(4, 0, 3));
  const auto s = held(store);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].id, 9u);
  EXPECT_EQ(s[1].colour, 1);  // the first message's colour
  EXPECT_EQ(s[1].points.size(), 401u);
  EXPECT_EQ(s[0].id, 1u);
  EXPECT_EQ(s[2].id, 4u);
}

TEST(StrokeStore, AStrokeHoldsAtMostTenThousandPoints) {
  StrokeStore store;
  store.apply(stroke(1, 0, 9'999, 0.1f));
  store.apply(stroke(1, 0, 3, 0.9f));  // only the first point fits
  store.apply(stroke(1, 0, 5, 0.7f));
  store.apply(stroke(2, 0, 12'000));   // a new stroke is cut too
  const auto s = held(store);
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s[0].points.size(), MAX_STROKE_POINTS);
  EXPECT_EQ(s[0].points[9'998].x, 0.1f);
  EXPECT_EQ(s[0].points[9'999].x, 0.9f);
  EXPECT_EQ(s[1].points.size(), MAX_STROKE_POINTS);
}

TEST(StrokeStore, TheThreeHundredAndFirstNewIdRemovesTheOldestAndClearEmpties) {
  StrokeStore store;
  for (std::uint32_t id = 0; id < 300; ++id) store.apply(stroke(id, 0, 1));
  EXPECT_EQ(store.count(), 300u);
  store.apply(stroke(0, 0, 1));  // extends the oldest: nothing is removed
  EXPECT_EQ(store.count(), 300u);
  EXPECT_EQ(held(store).front().points.size(), 2u);
  store.apply(stroke(1000, 0, 1));
  auto s = held(store);
  ASSERT_EQ(s.size(), 300u);
  EXPECT_EQ(s.front().id, 1u);
  EXPECT_EQ(s.back().id, 1000u);
  store.apply(ClearDrawing{});
  EXPECT_EQ(store.count(), 0u);
}

}  // namespace
}  // namespace bz::cizim
