#include "ortak/display_session.h"

namespace bz {

DisplaySession choose_display_session(std::string_view xdg_session_type,
                                      std::string_view logind_type,
                                      std::string_view wayland_display) {
  for (std::string_view said : {xdg_session_type, logind_type}) {
    if (said == "wayland") return DisplaySession::WAYLAND;
    if (said == "x11") return DisplaySession::X11;
  }
  return wayland_display.empty() ? DisplaySession::X11 : DisplaySession::WAYLAND;
}

std::string_view display_session_name(DisplaySession kind) {
  return kind == DisplaySession::WAYLAND ? "Wayland" : "X11";
}

}  // namespace bz
