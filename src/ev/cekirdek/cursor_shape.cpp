#include "ev/cekirdek/cursor_shape.h"

#include <array>
#include <utility>

namespace bz::cekirdek {
namespace {

struct Shape {
  std::string_view css;
  std::array<std::string_view, 9> names;  // the core font name first, then theme names
};

// In the order the shapes are tried; an arrow ("left_ptr", "default") and anything unknown is
// "default".
constexpr std::array<Shape, 12> SHAPES{{
    {"text", {"xterm", "text", "ibeam", "vertical-text"}},
    {"pointer", {"hand2", "hand1", "hand", "pointer", "pointing_hand"}},
    {"ew-resize",
     {"sb_h_double_arrow", "h_double_arrow", "ew-resize", "size_hor", "col-resize", "left_side",
      "right_side", "e-resize", "w-resize"}},
    {"ns-resize",
     {"sb_v_double_arrow", "v_double_arrow", "ns-resize", "size_ver", "row-resize", "top_side",
      "bottom_side", "n-resize", "s-resize"}},
    {"nwse-resize",
     {"bd_double_arrow", "nwse-resize", "size_fdiag", "top_left_corner", "bottom_right_corner",
      "nw-resize", "se-resize"}},
    {"nesw-resize",
     {"fd_double_arrow", "nesw-resize", "size_bdiag", "top_right_corner", "bottom_left_corner",
      "ne-resize", "sw-resize"}},
    {"move", {"fleur", "move", "size_all", "all-scroll"}},
    {"wait", {"watch", "wait"}},
    {"progress", {"left_ptr_watch", "progress", "half-busy"}},
    {"not-allowed", {"circle", "crossed_circle", "not-allowed", "forbidden", "no-drop"}},
    {"crosshair", {"crosshair", "cross", "tcross", "cross_reverse", "diamond_cross"}},
    {"help", {"question_arrow", "help", "whats_this", "left_ptr_help"}},
}};

}  // namespace

std::string_view css_cursor_shape(std::string_view x_cursor_name) {
  if (x_cursor_name.empty()) return "default";
  for (const Shape& shape : SHAPES) {
    for (std::string_view name : shape.names) {
      if (!name.empty() && name == x_cursor_name) return shape.css;
    }
  }
  return "default";
}

std::vector<std::pair<std::string_view, std::string_view>> cursor_names() {
  std::vector<std::pair<std::string_view, std::string_view>> out{
      {"default", "left_ptr"}, {"default", "default"}, {"default", "arrow"}};
  for (const Shape& shape : SHAPES) {
    for (std::string_view name : shape.names) {
      if (!name.empty()) out.emplace_back(shape.css, name);
    }
  }
  return out;
}

}  // namespace bz::cekirdek
