// Reading the technician's strokes, and the channel that carries them to the overlay thread.

#include "ev/cizim/stroke.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ev/cizim/drawing_channel.h"

namespace bz::cizim {
namespace {

// "p" with n numbers, all equal to v.
std::string numbers(int n, const char* v) {
  std::string p = "[";
  for (int i = 0; i < n; ++i) p += (i ? "," : "") + std::string(v);
  return p + "]";
}

std::optional<Stroke> parse(const std::string& text) { return parse_stroke(Json::parse(text)); }

TEST(ParseStroke, Table) {
  struct Case {
    std::string message;
    bool accepted;
    std::uint32_t id = 0;
    std::uint8_t colour = 0;
    std::size_t points = 0;
  };
  const std::string p2 = R"(,"p":[0.5,0.25])";
  const Case cases[] = {
      {R"({"t":"ciz","id":7,"r":1)" + p2 + "}", true, 7, 1, 1},
      {R"({"t":"ciz","id":7,"r":2)" + p2 + "}", true, 7, 2, 1},
      {R"({"t":"ciz","id":7,"r":0)" + p2 + "}", true, 7, 0, 1},
      // Colour: another non-negative integer is blue; absent, negative, fractional or not a
      // number is red.
      {R"({"t":"ciz","id":7,"r":7)" + p2 + "}", true, 7, 3, 1},
      {R"({"t":"ciz","id":7,"r":-1)" + p2 + "}", true, 7, 0, 1},
      {R"({"t":"ciz","id":7,"r":1.5)" + p2 + "}", true, 7, 0, 1},
      {R"({"t":"ciz","id":7,"r":"1")" + p2 + "}", true, 7, 0, 1},
      {R"({"t":"ciz","id":7)" + p2 + "}", true, 7, 0, 1},
      // The id: a plain integer of 32 bits.
      {R"({"t":"ciz","id":4294967295)" + p2 + "}", true, 4294967295u, 0, 1},
      {R"({"t":"ciz","id":4294967296)" + p2 + "}", false},
      {R"({"t":"ciz","id":-1)" + p2 + "}", false},
      {R"({"t":"ciz","id":1.0)" + p2 + "}", false},
      {R"({"t":"ciz","id":1e2)" + p2 + "}", false},
      {R"({"t":"ciz","id":"1")" + p2 + "}", false},
      {R"({"t":"ciz")" + p2 + "}", false},
      // The points: an even count of 2 to 400 numbers from 0 to 1.
      {R"({"t":"ciz","id":1,"p":)" + numbers(400, "1") + "}", true, 1, 0, 200},
      {R"({"t":"ciz","id":1,"p":)" + numbers(401, "1") + "}", false},
      {R"({"t":"ciz","id":1,"p":)" + numbers(402, "1") + "}", false},
      {R"({"t":"ciz","id":1,"p":[]})", false},
      {R"({"t":"ciz","id":1,"p":[0.5]})", false},
      {R"({"t":"ciz","id":1,"p":[0,0,0.5,1.01]})", false},
      {R"({"t":"ciz","id":1,"p":[0,-0.01]})", false},
      {R"({"t":"ciz","id":1,"p":[0,"0"]})", false},
      {R"({"t":"ciz","id":1,"p":[0,null]})", false},
      {R"({"t":"ciz","id":1,"p":"0,0"})", false},
      {R"({"t":"ciz","id":1})", false},
      {R"([1,2])", false},
      {R"(null)", false},
  };
  for (const Case& c : cases) {
    const auto stroke = parse(c.message);
    ASSERT_EQ(stroke.has_value(), c.accepted) << c.message;
    if (!stroke) continue;
    EXPECT_EQ(stroke->id, c.id) << c.message;
    EXPECT_EQ(stroke->colour, c.colour) << c.message;
    EXPECT_EQ(stroke->points.size(), c.points) << c.message;
  }
}

TEST(ParseStroke, PointsArePairsInOrder) {
  const auto stroke = parse(R"({"t":"ciz","id":3,"p":[0,1,0.5,0.25,1,0]})");
  ASSERT_TRUE(stroke);
  EXPECT_EQ(stroke->points, (std::vector<StrokePoint>{{0, 1}, {0.5f, 0.25f}, {1, 0}}));
}

TEST(DrawingChannel, DeliversInOrderAndEndsWithEitherSide) {
  auto [sender, receiver] = make_drawing_channel();
  EXPECT_TRUE(sender.try_send(ClearDrawing{}));
  EXPECT_TRUE(sender.try_send(Stroke{.id = 1, .colour = 2, .points = {{0, 0}}}));
  EXPECT_EQ(receiver.receive(), DrawingCommand(ClearDrawing{}));
  EXPECT_EQ(receiver.receive(), DrawingCommand(Stroke{.id = 1, .colour = 2, .points = {{0, 0}}}));

  // A waiting overlay thread learns that the control channel dropped its end.
  std::optional<DrawingCommand> last = ClearDrawing{};
  std::thread overlay([&] { last = receiver.receive(); });
  { auto dropped = std::move(sender); }
  overlay.join();
  EXPECT_EQ(last, std::nullopt);

  // Once the overlay has ended, sends fail.
  auto [sender2, receiver2] = make_drawing_channel();
  { auto ended = std::move(receiver2); }
  EXPECT_FALSE(sender2.try_send(ClearDrawing{}));
}

}  // namespace
}  // namespace bz::cizim
