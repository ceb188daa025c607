#pragma once
// X cursor names (core cursor font names and the names of cursor themes) to the CSS cursor names
// that the technician's page shows.

#include <string_view>
#include <utility>
#include <vector>

namespace bz::cekirdek {

// "text", "pointer", "ew-resize", "ns-resize", "nwse-resize", "nesw-resize", "move", "wait",
// "progress", "not-allowed", "crosshair", "help", or "default" for any other name.
std::string_view css_cursor_shape(std::string_view x_cursor_name);

// Every (CSS name, cursor name) pair above, in the order the shapes are tried; the arrow's
// names ("left_ptr", "default", "arrow") first, under "default".
std::vector<std::pair<std::string_view, std::string_view>> cursor_names();

}  // namespace bz::cekirdek
