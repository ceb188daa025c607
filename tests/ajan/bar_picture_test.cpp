// The connection bar's picture with the desktop's real font: each part at its place in the layout,
// texts drawn inside their boxes only, the edit field showing the end of a long text, and which
// part a click falls on.

#include "ajan/bar_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace bz::ajan {
namespace {

std::uint32_t at(const std::vector<std::uint32_t>& p, int x, int y) {
  return p[std::size_t(y) * BAR_WIDTH + std::size_t(x)];
}

// Pixels in `r` that are not `colour`.
int others(const std::vector<std::uint32_t>& p, const BarRect& r, std::uint32_t colour) {
  int n = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) n += at(p, x, y) != colour ? 1 : 0;
  }
  return n;
}

class BarPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    face = open_text_face(13);
    ASSERT_TRUE(face) << "no sans-serif font";
  }
  std::unique_ptr<TextFace> face;
};

TEST_F(BarPictureTest, PartsAndTextsStayInTheirBoxes) {
  BarLook look{.title = "Brisundal Duzu · Ayşe Yılmaz bilgisayarınıza bağlı",
               .hint = "Ayşe Yılmaz: " + std::string(90, 'W'),
               .edit = "Merhaba",
               .caret = false,
               .pressed = BarPart::NONE};
  const auto p = paint_bar(look, *face);
  ASSERT_EQ(p.size(), std::size_t{BAR_WIDTH} * BAR_HEIGHT);
  // Nothing but the parts: the bar's colour everywhere outside them.
  int stray = 0;
  for (int y = 0; y < BAR_HEIGHT; ++y) {
    for (int x = 0; x < BAR_WIDTH; ++x) {
      bool inside = false;
      for (const BarRect& r :
           {BAR_TITLE_RECT, BAR_DISCONNECT_RECT, BAR_HINT_RECT, BAR_EDIT_RECT, BAR_SEND_RECT}) {
        inside |= r.contains(x, y);
      }
      stray += !inside && at(p, x, y) != BAR_BACKGROUND ? 1 : 0;
    }
  }
  EXPECT_EQ(stray, 0);
  EXPECT_GT(others(p, BAR_TITLE_RECT, BAR_BACKGROUND), 200) << "the title is drawn";
  EXPECT_GT(others(p, BAR_HINT_RECT, BAR_BACKGROUND), 200) << "the hint is drawn";
  // The hint is longer than its box: cut at the box, never over the bar's right edge.
  EXPECT_GT(others(p,
                   {BAR_HINT_RECT.x + BAR_HINT_RECT.width - 60, BAR_HINT_RECT.y, 60,
                    BAR_HINT_RECT.height},
                   BAR_BACKGROUND),
            20);
  // Buttons in the product's colours: a flat face with rounded corners and a label on it.
  const auto centre_left = [&](const BarRect& r) { return at(p, r.x + 4, r.y + r.height / 2); };
  EXPECT_EQ(centre_left(BAR_DISCONNECT_RECT), BAR_DANGER_FACE);
  EXPECT_EQ(centre_left(BAR_SEND_RECT), BAR_ACCENT_FACE);
  for (const BarRect& r : {BAR_DISCONNECT_RECT, BAR_SEND_RECT}) {
    EXPECT_EQ(at(p, r.x, r.y), BAR_BACKGROUND) << "a rounded corner";
    EXPECT_EQ(at(p, r.x + r.width - 1, r.y + r.height - 1), BAR_BACKGROUND) << "a rounded corner";
    EXPECT_GT(others(p, {r.x + 1, r.y + 1, r.width - 2, r.height - 2}, centre_left(r)), 30)
        << "the label is drawn";
  }
  // A pressed button looks different.
  look.pressed = BarPart::DISCONNECT;
  const auto pressed = paint_bar(look, *face);
  EXPECT_NE(at(pressed, BAR_DISCONNECT_RECT.x + 4, BAR_DISCONNECT_RECT.y + 13),
            at(p, BAR_DISCONNECT_RECT.x + 4, BAR_DISCONNECT_RECT.y + 13));
}

TEST_F(BarPictureTest, EditFieldShowsTheEndOfALongText) {
  const BarRect right_end{BAR_EDIT_RECT.x + BAR_EDIT_RECT.width - 40, BAR_EDIT_RECT.y + 3, 30,
                          BAR_EDIT_RECT.height - 6};
  const BarRect left_start{BAR_EDIT_RECT.x + 4, BAR_EDIT_RECT.y + 3, 30, BAR_EDIT_RECT.height - 6};
  const auto short_text = paint_bar({.title = "", .hint = "", .edit = "ab"}, *face);
  EXPECT_GT(others(short_text, left_start, 0xFFFFFF), 10);
  EXPECT_EQ(others(short_text, right_end, 0xFFFFFF), 0);

  std::string long_text(150, 'x');
  long_text += "WWWW";
  const auto scrolled =
      paint_bar({.title = "", .hint = "", .edit = long_text, .caret = true}, *face);
  EXPECT_GT(others(scrolled, right_end, 0xFFFFFF), 40)
      << "the text's end and the caret are in view";
  // No glyph spills over the field's border.
  EXPECT_EQ(at(scrolled, BAR_EDIT_RECT.x - 1, BAR_EDIT_RECT.y + 10), BAR_BACKGROUND);
  EXPECT_EQ(at(scrolled, BAR_SEND_RECT.x - 2, BAR_EDIT_RECT.y + 10), BAR_BACKGROUND);
}

TEST(BarParts, ClicksFallOnTheTablesRectangles) {
  struct Case {
    int x, y;
    BarPart part;
  };
  for (const Case& c :
       {Case{462, 5, BarPart::DISCONNECT}, Case{591, 30, BarPart::DISCONNECT},
        Case{592, 30, BarPart::NONE}, Case{461, 10, BarPart::NONE}, Case{504, 64, BarPart::SEND},
        Case{591, 89, BarPart::SEND}, Case{8, 64, BarPart::EDIT}, Case{497, 89, BarPart::EDIT},
        Case{498, 70, BarPart::NONE}, Case{300, 15, BarPart::NONE}, Case{300, 92, BarPart::NONE}}) {
    EXPECT_EQ(bar_part_at(c.x, c.y), c.part) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace bz::ajan
