#include "ajan/bar_picture.h"

#include <algorithm>

namespace bz::ajan {
namespace {

constexpr std::uint32_t TITLE_COLOUR = 0xFFFFFF;
constexpr std::uint32_t HINT_COLOUR = 0xCFE8E5;
constexpr std::uint32_t BUTTON_FACE = 0xE1E1E1;
constexpr std::uint32_t BUTTON_PRESSED_FACE = 0xBCDCF4;
constexpr std::uint32_t BUTTON_BORDER = 0x8A8A8A;
constexpr std::uint32_t EDIT_FACE = 0xFFFFFF;
constexpr std::uint32_t EDIT_BORDER = 0x5A5A5A;
constexpr std::uint32_t DARK_TEXT = 0x000000;
constexpr int EDIT_PADDING = 4;

std::uint32_t blend(std::uint32_t under, std::uint32_t over, std::uint8_t coverage) {
  const auto channel = [&](int shift) {
    const std::uint32_t a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    return ((a * (255u - coverage) + b * coverage + 127u) / 255u) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

class Canvas {
 public:
  Canvas() : pixels_(std::size_t{BAR_WIDTH} * BAR_HEIGHT, BAR_BACKGROUND) {}

  void fill(const BarRect& r, std::uint32_t colour) {
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, BAR_HEIGHT); ++y) {
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, BAR_WIDTH); ++x) {
        at(x, y) = colour;
      }
    }
  }
  void frame(const BarRect& r, std::uint32_t colour) {
    fill({r.x, r.y, r.width, 1}, colour);
    fill({r.x, r.y + r.height - 1, r.width, 1}, colour);
    fill({r.x, r.y, 1, r.height}, colour);
    fill({r.x + r.width - 1, r.y, 1, r.height}, colour);
  }
  // `text` with its pen starting at x, vertically centred in `clip`, drawn only inside `clip`.
  void text(TextFace& face, std::string_view text, int x, const BarRect& clip,
            std::uint32_t colour) {
    const int baseline = clip.y + (clip.height - face.line_height()) / 2 + face.ascent();
    face.draw(text, x, baseline, [&](int px, int py, std::uint8_t coverage) {
      if (!clip.contains(px, py)) return;
      at(px, py) = blend(at(px, py), colour, coverage);
    });
  }
  void button(TextFace& face, const BarRect& r, std::string_view label, bool pressed) {
    fill(r, pressed ? BUTTON_PRESSED_FACE : BUTTON_FACE);
    frame(r, BUTTON_BORDER);
    const int inner_x = r.x + (r.width - face.advance(label)) / 2;
    text(face, label, std::max(inner_x, r.x + 2), {r.x + 1, r.y + 1, r.width - 2, r.height - 2},
         DARK_TEXT);
  }

  std::vector<std::uint32_t> take() { return std::move(pixels_); }

 private:
  std::uint32_t& at(int x, int y) { return pixels_[std::size_t(y) * BAR_WIDTH + std::size_t(x)]; }
  std::vector<std::uint32_t> pixels_;
};

}  // namespace

BarPart bar_part_at(int x, int y) {
  if (BAR_DISCONNECT_RECT.contains(x, y)) return BarPart::DISCONNECT;
  if (BAR_SEND_RECT.contains(x, y)) return BarPart::SEND;
  if (BAR_EDIT_RECT.contains(x, y)) return BarPart::EDIT;
  return BarPart::NONE;
}

std::vector<std::uint32_t> paint_bar(const BarLook& look, TextFace& face) {
  Canvas canvas;
  canvas.text(face, look.title, BAR_TITLE_RECT.x, BAR_TITLE_RECT, TITLE_COLOUR);
  canvas.text(face, look.hint, BAR_HINT_RECT.x, BAR_HINT_RECT, HINT_COLOUR);
  canvas.button(face, BAR_DISCONNECT_RECT, BAR_DISCONNECT_TEXT,
                look.pressed == BarPart::DISCONNECT);
  canvas.button(face, BAR_SEND_RECT, BAR_SEND_TEXT, look.pressed == BarPart::SEND);

  canvas.fill(BAR_EDIT_RECT, EDIT_FACE);
  canvas.frame(BAR_EDIT_RECT, EDIT_BORDER);
  const BarRect inner{BAR_EDIT_RECT.x + 2, BAR_EDIT_RECT.y + 2, BAR_EDIT_RECT.width - 4,
                      BAR_EDIT_RECT.height - 4};
  const int room = inner.width - 2 * EDIT_PADDING;
  const int width = face.advance(look.edit);
  // A text wider than the field shows its end, where the caret is.
  const int start = inner.x + EDIT_PADDING - std::max(0, width - room);
  canvas.text(face, look.edit, start, inner, DARK_TEXT);
  if (look.caret) {
    const int caret_x = std::min(start + width, inner.x + inner.width - EDIT_PADDING);
    canvas.fill({caret_x, inner.y + 3, 1, inner.height - 6}, DARK_TEXT);
  }
  return canvas.take();
}

}  // namespace bz::ajan
