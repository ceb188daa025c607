#pragma once
// The connection bar's picture, drawn here rather than by a toolkit: the bar's window shows this
// picture as it is, so what the person sees is exactly what is tested. Texts are drawn glyph by
// glyph from the desktop's sans-serif font, never interpreted.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bz::ajan {

// The bar and its parts, in pixels. The bar is 600 × 98 with its one-pixel border; the parts sit
// in the area inside the border and are placed relative to it.
struct BarRect {
  int x, y, width, height;
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};
inline constexpr int BAR_OUTER_WIDTH = 600;
inline constexpr int BAR_OUTER_HEIGHT = 98;
inline constexpr int BAR_BORDER = 1;
inline constexpr int BAR_WIDTH = BAR_OUTER_WIDTH - 2 * BAR_BORDER;  // inside the border
inline constexpr int BAR_HEIGHT = BAR_OUTER_HEIGHT - 2 * BAR_BORDER;
inline constexpr BarRect BAR_TITLE_RECT{10, 10, 440, 20};
inline constexpr BarRect BAR_DISCONNECT_RECT{462, 5, 130, 26};
inline constexpr BarRect BAR_HINT_RECT{10, 40, 580, 20};
inline constexpr BarRect BAR_EDIT_RECT{8, 64, 490, 26};
inline constexpr BarRect BAR_SEND_RECT{504, 64, 88, 26};

inline constexpr std::string_view BAR_DISCONNECT_TEXT = "Bağlantıyı kes";
inline constexpr std::string_view BAR_SEND_TEXT = "Gönder";

// Colours as 0xRRGGBB: the bar wears the product's colours, as the windows and pages do.
inline constexpr std::uint32_t BAR_BACKGROUND = 0x0B3D3A;  // RGB(11, 61, 58)
inline constexpr std::uint32_t BAR_DANGER_FACE = 0xB42318;  // "Bağlantıyı kes", as on the pages
inline constexpr std::uint32_t BAR_ACCENT_FACE = 0x2FC59F;  // "Gönder"
inline constexpr std::uint32_t BAR_EDIT_FACE = 0xFFFFFF;
inline constexpr int BAR_CORNER_RADIUS = 6;

enum class BarPart { NONE, DISCONNECT, EDIT, SEND };
BarPart bar_part_at(int x, int y);

// What the picture shows.
struct BarLook {
  std::string title;
  std::string hint;
  std::string edit;
  bool caret = false;               // the edit field has the keyboard
  BarPart pressed = BarPart::NONE;  // a button held down
};

// One font at one size, for one thread.
class TextFace {
 public:
  virtual ~TextFace() = default;
  // Pixels from the top of a line to its baseline, and a line's height.
  virtual int ascent() const = 0;
  virtual int line_height() const = 0;
  // How far the pen moves for `text` (UTF-8; invalid bytes count as U+FFFD).
  virtual int advance(std::string_view text) = 0;
  // Calls `plot(x, y, coverage 0..255)` for each covered pixel of `text` drawn with its pen
  // starting at (x, baseline).
  virtual void draw(std::string_view text, int x, int baseline,
                    const std::function<void(int, int, std::uint8_t)>& plot) = 0;
};

// The desktop's sans-serif font (fontconfig) at `pixel_size`, rendered by FreeType; null when no
// font can be found or loaded.
std::unique_ptr<TextFace> open_text_face(int pixel_size);

// The bar's picture, BAR_WIDTH × BAR_HEIGHT pixels of 0xRRGGBB, row by row. The edit field
// scrolls its text so that its end (where typing goes on) stays visible.
std::vector<std::uint32_t> paint_bar(const BarLook& look, TextFace& face);

}  // namespace bz::ajan
