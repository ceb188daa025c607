// The bar's font: fontconfig picks the desktop's sans-serif face, FreeType renders its glyphs as
// 8-bit coverage. One face per bar thread (a FreeType library is not shared between threads).

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <optional>
#include <string>
#include <utility>

#include "ajan/bar_picture.h"
#include "ortak/utf8.h"

namespace bz::ajan {
namespace {

// The code points of valid UTF-8 (sanitised first, so every sequence is whole).
template <class Each>
void for_each_code_point(std::string_view raw, Each each) {
  const std::string text = utf8::sanitize(raw);
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    each(cp);
    i += n;
  }
}

std::optional<std::pair<std::string, int>> sans_serif_file(int pixel_size) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixel_size);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<std::pair<std::string, int>> found;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    found.emplace(reinterpret_cast<const char*>(file), index);
  }
  FcPatternDestroy(match);
  return found;
}

class FreeTypeFace final : public TextFace {
 public:
  FreeTypeFace(FT_Library library, FT_Face face) : library_(library), face_(face) {}
  ~FreeTypeFace() override {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  int ascent() const override { return static_cast<int>(face_->size->metrics.ascender >> 6); }
  int line_height() const override {
    return static_cast<int>((face_->size->metrics.ascender - face_->size->metrics.descender) >> 6);
  }

  int advance(std::string_view text) override {
    int pen = 0;
    for_each_code_point(text, [&](char32_t cp) {
      if (FT_Load_Char(face_, cp, FT_LOAD_DEFAULT) == 0) {
        pen += static_cast<int>(face_->glyph->advance.x >> 6);
      }
    });
    return pen;
  }

  void draw(std::string_view text, int x, int baseline,
            const std::function<void(int, int, std::uint8_t)>& plot) override {
    int pen = x;
    for_each_code_point(text, [&](char32_t cp) {
      if (FT_Load_Char(face_, cp, FT_LOAD_RENDER) != 0) return;
      const FT_GlyphSlot glyph = face_->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          const unsigned char* line =
              bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
          for (unsigned col = 0; col < bitmap.width; ++col) {
            if (line[col] == 0) continue;
            plot(pen + glyph->bitmap_left + static_cast<int>(col),
                 baseline - glyph->bitmap_top + static_cast<int>(row), line[col]);
          }
        }
      }
      pen += static_cast<int>(glyph->advance.x >> 6);
    });
  }

 private:
  FT_Library library_;
  FT_Face face_;
};

}  // namespace

std::unique_ptr<TextFace> open_text_face(int pixel_size) {
  const auto file = sans_serif_file(pixel_size);
  if (!file) return nullptr;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file->first.c_str(), file->second, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return nullptr;
  }
  return std::make_unique<FreeTypeFace>(library, face);
}

}  // namespace bz::ajan
