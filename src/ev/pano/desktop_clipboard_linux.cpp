// The desktop's clipboard on Linux: one X11 clipboard thread for the process on $DISPLAY, or on
// a Wayland session the compositor's remote-desktop session. Debian 12's desktop portal (1.16)
// has no clipboard for a remote-desktop session, and every session it starts asks the person at
// the screen: where the portal serves, the clipboard is the X one of the desktop's XWayland, if
// it runs one.

#include "ev/masaustu/portal_session.h"
#include "ev/pano/clipboard.h"
#include "ev/pano/clipboard_wayland.h"
#include "ev/pano/clipboard_x11.h"
#include "ortak/display_session.h"

namespace bz::pano {

Clipboard& application_clipboard() {
  // Never destroyed: what this program put on the clipboard stays there while the process lives,
  // and threads still reading it at exit find it intact.
  static Clipboard* const clipboard = new X11Clipboard();
  return *clipboard;
}

Clipboard& desktop_clipboard() {
  static Clipboard* const clipboard = display_session() == DisplaySession::WAYLAND &&
                                              !masaustu::wayland_through_portal()
                                          ? static_cast<Clipboard*>(new WaylandClipboard())
                                          : &application_clipboard();
  return *clipboard;
}

std::optional<std::string> clipboard_read_text() { return desktop_clipboard().read_text(); }

Result<std::uint32_t> clipboard_write_text(std::string_view text) {
  return desktop_clipboard().write_text(text);
}

std::optional<std::vector<std::filesystem::path>> clipboard_read_files() {
  return desktop_clipboard().read_files();
}

bool clipboard_has_files() { return desktop_clipboard().has_files(); }

Result<std::uint32_t> clipboard_write_files(std::span<const std::filesystem::path> paths) {
  return desktop_clipboard().write_files(paths);
}

}  // namespace bz::pano
