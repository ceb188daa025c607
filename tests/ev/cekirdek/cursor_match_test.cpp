// Naming a cursor by its picture: the matcher against a small table of drawn sprites (byte
// orders, rounding, hot spot, size, padded rows), and the installed cursor theme's own images.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ev/cekirdek/cursor_bitmap_match.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xcursor/Xcursor.h>

namespace bz::cekirdek {
namespace {

// A 6×5 sprite whose pixels all differ; `seed` makes another one.
CursorImage sprite(std::uint32_t seed, std::int32_t hot_x = 1, std::int32_t hot_y = 2) {
  CursorImage image{6, 5, hot_x, hot_y, {}};
  for (std::uint32_t i = 0; i < 30; ++i) {
    const std::uint32_t a = 0x80 + (i * 3 + seed) % 0x7f;
    const std::uint32_t r = (i * 7 + seed * 11) % a, g = (i * 5 + seed) % a, b = (i + seed * 3) % a;
    image.argb.push_back(a << 24 | r << 16 | g << 8 | b);
  }
  return image;
}

// The sprite as a compositor's bitmap: that byte order, rows `stride` bytes apart.
std::vector<std::uint8_t> bytes_of(const CursorImage& image, CursorByteOrder order,
                                   std::uint32_t stride) {
  std::vector<std::uint8_t> out(std::size_t{stride} * image.height, 0xee);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.argb[y * image.width + x];
      const std::uint8_t a = p >> 24, r = p >> 16, g = p >> 8, b = p;
      std::uint8_t* q = out.data() + std::size_t{stride} * y + x * 4;
      switch (order) {
        case CursorByteOrder::RGBA: q[0] = r, q[1] = g, q[2] = b, q[3] = a; break;
        case CursorByteOrder::BGRA: q[0] = b, q[1] = g, q[2] = r, q[3] = a; break;
        case CursorByteOrder::ARGB: q[0] = a, q[1] = r, q[2] = g, q[3] = b; break;
        case CursorByteOrder::ABGR: q[0] = a, q[1] = b, q[2] = g, q[3] = r; break;
      }
    }
  }
  return out;
}

void add_theme(CursorShapeMatcher& m) {
  m.add("default", sprite(1));
  m.add("text", sprite(2));
  m.add("pointer", sprite(3));
  m.add("help", sprite(1));  // the theme draws "help" as the arrow: it stays the arrow
}

TEST(CursorMatch, BitmapsAreNamedByTheirPicture) {
  CursorShapeMatcher m;
  add_theme(m);
  EXPECT_EQ(m.size(), 3u);
  struct Case {
    const char* what;
    CursorImage image;
    std::string shape;
  };
  CursorImage rounded = sprite(2);
  rounded.argb[7] += 0x02000102;  // within the tolerance in three channels
  CursorImage off_by_three = sprite(2);
  off_by_three.argb[29] += 3;
  CursorImage one_pixel_other = sprite(3);
  one_pixel_other.argb[0] = 0;
  CursorImage wider = sprite(2);
  wider.width = 5;
  wider.height = 6;
  const Case cases[] = {
      {"the text sprite", sprite(2), "text"},
      {"the pointer sprite", sprite(3), "pointer"},
      {"the arrow", sprite(1), "default"},
      {"a name drawn as the arrow", sprite(1), "default"},
      {"an unknown sprite", sprite(9), "default"},
      {"rounded by two", rounded, "text"},
      {"one channel off by three", off_by_three, "default"},
      {"one pixel transparent", one_pixel_other, "default"},
      {"hot spot a pixel away", sprite(3, 2, 1), "pointer"},
      {"hot spot two pixels away", sprite(3, 3, 2), "default"},
      {"the same pixels in another shape", wider, "default"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.match(c.image), c.shape) << c.what;
    EXPECT_EQ(m.match(c.image), c.shape) << c.what << ", asked again (cached)";
  }
}

TEST(CursorMatch, BitmapsAreReadInEveryByteOrderAndRowPadding) {
  CursorShapeMatcher m;
  add_theme(m);
  const CursorImage pointer = sprite(3);
  for (const CursorByteOrder order : {CursorByteOrder::RGBA, CursorByteOrder::BGRA,
                                      CursorByteOrder::ARGB, CursorByteOrder::ABGR}) {
    for (const std::uint32_t stride : {24u, 32u}) {
      const auto bytes = bytes_of(pointer, order, stride);
      const auto image = cursor_image_from_bytes(bytes, 6, 5, stride, order, 1, 2);
      ASSERT_TRUE(image.has_value()) << static_cast<int>(order) << " " << stride;
      EXPECT_EQ(image->argb, pointer.argb);
      EXPECT_EQ(m.match(*image), "pointer");
    }
  }
  // Rows that run past the bytes given, rows narrower than the width, an empty sprite.
  const auto bytes = bytes_of(pointer, CursorByteOrder::RGBA, 24);
  EXPECT_FALSE(cursor_image_from_bytes(std::span(bytes).first(bytes.size() - 1), 6, 5, 24,
                                       CursorByteOrder::RGBA, 1, 2));
  EXPECT_FALSE(cursor_image_from_bytes(bytes, 6, 5, 20, CursorByteOrder::RGBA, 1, 2));
  EXPECT_FALSE(cursor_image_from_bytes(bytes, 0, 5, 24, CursorByteOrder::RGBA, 1, 2));
}

// The installed theme (Adwaita on GNOME) as a program draws it: its own file names, at the
// sizes programs ask for.
TEST(CursorMatch, TheInstalledThemesImagesAreNamed) {
  CursorShapeMatcher& installed = theme_cursor_shapes();
  ASSERT_GT(installed.size(), 20u) << "no cursor theme found (adwaita-icon-theme)";
  struct Case {
    const char* file;
    std::string shape;
  };
  for (const Case& c : {Case{"xterm", "text"}, Case{"text", "text"}, Case{"hand2", "pointer"},
                        Case{"pointer", "pointer"}, Case{"left_ptr", "default"},
                        Case{"sb_h_double_arrow", "ew-resize"}, Case{"watch", "wait"},
                        Case{"crosshair", "crosshair"}}) {
    for (const int size : {24, 32, 48}) {
      XcursorImages* images = XcursorLibraryLoadImages(c.file, "Adwaita", size);
      ASSERT_NE(images, nullptr) << c.file;
      const XcursorImage* x = images->images[0];
      CursorImage image{x->width, x->height, static_cast<std::int32_t>(x->xhot),
                        static_cast<std::int32_t>(x->yhot),
                        std::vector<std::uint32_t>(x->pixels, x->pixels + x->width * x->height)};
      XcursorImagesDestroy(images);
      EXPECT_EQ(installed.match(image), c.shape) << c.file << " at " << size;
    }
  }
}

}  // namespace
}  // namespace bz::cekirdek
