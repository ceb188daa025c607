// bz-bar-picture: the connection bar's picture for given texts, as the bar draws it, so a test can
// compare the bar on the host's screen with what it should show.
//
//   bz-bar-picture FILE TITLE HINT EDIT CARET(0|1)   writes a binary PPM (P6) of the bar inside its
//   border
//
// Exits 0 on success, 1 with a line on stderr otherwise.

#include <cstdio>
#include <string>
#include <vector>

#include "ajan/bar_picture.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bz-bar-picture FILE TITLE HINT EDIT CARET\n");
    return 1;
  }
  auto face = bz::ajan::open_text_face(13);
  if (!face) {
    std::fprintf(stderr, "bz-bar-picture: no font\n");
    return 1;
  }
  const bz::ajan::BarLook look{.title = argv[2],
                               .hint = argv[3],
                               .edit = argv[4],
                               .caret = std::string(argv[5]) == "1",
                               .pressed = bz::ajan::BarPart::NONE};
  const std::vector<std::uint32_t> picture = bz::ajan::paint_bar(look, *face);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", bz::ajan::BAR_WIDTH, bz::ajan::BAR_HEIGHT);
  for (const std::uint32_t p : picture) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                  static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
