#include "main/shell_core/acilis/display_check.h"

namespace bz::app {

std::string qt_platform_for(std::string_view qpa, std::string_view display,
                            std::string_view wayland_display) {
  if (!qpa.empty()) return {};
  if (!display.empty()) return "xcb";
  if (!wayland_display.empty()) return "wayland";
  return {};
}

}  // namespace bz::app
