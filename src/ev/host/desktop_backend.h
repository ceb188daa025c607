#pragma once
// The desktop this host serves, chosen in this one place: an X server (X capture, XTest, the X
// clipboard), or a Wayland session through GNOME's compositor or through the desktop portal. The
// capture, the input and the clipboard are handed what they open (for Wayland, the provider of
// their face of the shared session) and never look at the session kind themselves.

#include <string_view>

#include "ev/cekirdek/displays.h"
#include "ev/giris/input_sink.h"
#include "ev/pano/clipboard.h"

namespace bz::host {

enum class DesktopBackend { X11, MUTTER, PORTAL };

// The backend of this process's desktop: the display session's kind (fixed for the process),
// and on Wayland whether the portal serves it (fixed once the desktop's bus has answered, GNOME's
// compositor until then). Blocking: it may ask the desktop's bus, so the workers ask it on their
// own threads as they start, once per support session each.
DesktopBackend desktop_backend();

// How the log names the backend ("masaüstü oturumu Wayland, ekran ve girdi …").
std::string_view desktop_backend_text(DesktopBackend backend);

// What the capture thread opens its display system with on `backend`.
cekirdek::CaptureBackendOpener capture_backend_opener(DesktopBackend backend);
// The same with the backend chosen when the capture thread opens it, written to the log.
cekirdek::CaptureBackendOpener desktop_capture_backend();

// What the input thread opens its sink with on `backend`.
giris::InputSinkOpener input_sink_opener(DesktopBackend backend);
// The same with the backend chosen when the input thread opens it.
giris::InputSinkOpener desktop_input_sink();

// The desktop's clipboard for the host's watcher, the technician's clipboard messages and the
// explorer: the compositor's selection on GNOME's Wayland session, the X one otherwise. Debian
// 12's desktop portal (1.16) has no clipboard for a remote-desktop session, and every session it
// starts asks the person at the screen: where the portal serves, the clipboard is the X one of
// the desktop's XWayland, if it runs one. Chosen on first use and kept for the process.
pano::Clipboard& desktop_clipboard();

}  // namespace bz::host
