#include "ajan/bar_picture.h"

#include <algorithm>
#include <cmath>

namespace bz::ajan {
namespace {

constexpr std::uint32_t TITLE_COLOUR = 0xFFFFFF;
constexpr std::uint32_t HINT_COLOUR = 0xCFE8E5;
constexpr std::uint32_t DANGER_PRESSED_FACE = 0x8A1A12;
constexpr std::uint32_t DANGER_TEXT = 0xFFFFFF;
constexpr std::uint32_t ACCENT_PRESSED_FACE = 0x23997B;
constexpr std::uint32_t ACCENT_TEXT = 0x062019;
constexpr std::uint32_t EDIT_BORDER = 0x9CC7C0;
constexpr std::uint32_t EDIT_FOCUS_BORDER = 0x2FC59F;
constexpr std::uint32_t DARK_TEXT = 0x0F1F1D;
constexpr int EDIT_PADDING = 4;
constexpr int EDIT_RADIUS = 4;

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
  // `text` with its pen starting at x, vertically centred in `clip`, drawn only inside `clip`.
  void text(TextFace& face, std::string_view text, int x, const BarRect& clip,
            std::uint32_t colour) {
    const int baseline = clip.y + (clip.height - face.line_height()) / 2 + face.ascent();
    face.draw(text, x, baseline, [&](int px, int py, std::uint8_t coverage) {
      if (!clip.contains(px, py)) return;
      at(px, py) = blend(at(px, py), colour, coverage);
    });
  }
  // `r` filled with rounded corners of `radius`, their edge smoothed over what is under it.
  void rounded(const BarRect& r, std::uint32_t colour, int radius) {
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, BAR_HEIGHT); ++y) {
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, BAR_WIDTH); ++x) {
        // Distance from the pixel's centre to the nearest corner circle's centre, per axis.
        const double dx = std::max({0.0, r.x + radius - (x + 0.5), (x + 0.5) - (r.x + r.width - radius)});
        const double dy = std::max({0.0, r.y + radius - (y + 0.5), (y + 0.5) - (r.y + r.height - radius)});
        const double cover = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
        if (cover > 0) at(x, y) = blend(at(x, y), colour, static_cast<std::uint8_t>(cover * 255 + 0.5));
      }
    }
  }
  // A flat button of the product: a rounded face and its label centred on it.
  void button(TextFace& face, const BarRect& r, std::string_view label, std::uint32_t colour,
              std::uint32_t text_colour) {
    rounded(r, colour, BAR_CORNER_RADIUS);
    const int inner_x = r.x + (r.width - face.advance(label)) / 2;
    text(face, label, std::max(inner_x, r.x + 2), {r.x + 1, r.y + 1, r.width - 2, r.height - 2},
         text_colour);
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
                look.pressed == BarPart::DISCONNECT ? DANGER_PRESSED_FACE : BAR_DANGER_FACE,
                DANGER_TEXT);
  canvas.button(face, BAR_SEND_RECT, BAR_SEND_TEXT,
                look.pressed == BarPart::SEND ? ACCENT_PRESSED_FACE : BAR_ACCENT_FACE,
                ACCENT_TEXT);

  // The field: a rounded border (the accent while it has the keyboard) around a white face.
  canvas.rounded(BAR_EDIT_RECT, look.caret ? EDIT_FOCUS_BORDER : EDIT_BORDER, EDIT_RADIUS);
  canvas.rounded({BAR_EDIT_RECT.x + 1, BAR_EDIT_RECT.y + 1, BAR_EDIT_RECT.width - 2,
                  BAR_EDIT_RECT.height - 2},
                 BAR_EDIT_FACE, EDIT_RADIUS - 1);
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
