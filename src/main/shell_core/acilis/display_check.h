#pragma once
// Whether the windowed application has a display to show its windows on, and on which of Qt's
// platforms it runs.

#include <optional>
#include <string>
#include <string_view>

namespace bz::app {

// The Qt platform for a session with these values of QT_QPA_PLATFORM, DISPLAY and
// WAYLAND_DISPLAY ("" for unset): "" when QT_QPA_PLATFORM already names one (the user's choice
// stands) or neither display is there; "xcb" whenever an X display is there, XWayland included:
// on GNOME's Wayland session the compositor raises and focuses an X window that asks for it
// (the approval card), while a native Wayland window that asks without an activation token is
// left behind; "wayland" on a Wayland session without XWayland.
std::string qt_platform_for(std::string_view qpa, std::string_view display,
                            std::string_view wayland_display);

// qt_platform_for with this process's environment.
std::string qt_platform();

// Nothing when the display of qt_platform() (or the platform QT_QPA_PLATFORM names, left to Qt)
// is reachable; otherwise a short Turkish description of what is missing.
std::optional<std::string> display_problem();

}  // namespace bz::app
