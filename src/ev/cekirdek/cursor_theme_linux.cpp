// The cursor theme's images through libXcursor's file loading, which needs no X display: the
// themes the session's programs and its compositor draw with (XCURSOR_THEME, then the user's
// "default" theme, then GNOME's Adwaita), each at the sizes they are drawn at (XCURSOR_SIZE or
// 24, 32, and twice those for scaled monitors).

#include <X11/Xcursor/Xcursor.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ev/cekirdek/cursor_bitmap_match.h"
#include "ev/cekirdek/cursor_shape.h"

namespace bz::cekirdek {
namespace {

void add_unique(std::vector<std::string>& list, std::string value) {
  if (value.empty()) return;
  for (const std::string& v : list) {
    if (v == value) return;
  }
  list.push_back(std::move(value));
}

void load_theme(CursorShapeMatcher& matcher) {
  std::vector<std::string> themes;
  if (const char* t = std::getenv("XCURSOR_THEME")) add_unique(themes, t);
  add_unique(themes, "default");
  add_unique(themes, "Adwaita");

  std::vector<int> sizes;
  int base = 24;
  if (const char* s = std::getenv("XCURSOR_SIZE")) {
    const int n = std::atoi(s);
    if (n > 0 && n <= 256) base = n;
  }
  for (const int size : {base, 24, 32, base * 2, 48, 64}) {
    bool known = false;
    for (const int s : sizes) known = known || s == size;
    if (!known) sizes.push_back(size);
  }

  for (const auto& [css, name] : cursor_names()) {
    const std::string file(name);
    for (const std::string& theme : themes) {
      for (const int size : sizes) {
        XcursorImages* images = XcursorLibraryLoadImages(file.c_str(), theme.c_str(), size);
        if (images == nullptr) continue;
        for (int i = 0; i < images->nimage; ++i) {
          const XcursorImage* x = images->images[i];
          const std::size_t count = std::size_t{x->width} * x->height;
          CursorImage image{x->width, x->height, static_cast<std::int32_t>(x->xhot),
                            static_cast<std::int32_t>(x->yhot),
                            std::vector<std::uint32_t>(x->pixels, x->pixels + count)};
          matcher.add(std::string(css), std::move(image));
        }
        XcursorImagesDestroy(images);
      }
    }
  }
}

}  // namespace

CursorShapeMatcher& theme_cursor_shapes() {
  static CursorShapeMatcher matcher;
  static std::once_flag loaded;
  std::call_once(loaded, [] { load_theme(matcher); });
  return matcher;
}

}  // namespace bz::cekirdek
