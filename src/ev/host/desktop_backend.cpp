#include "ev/host/desktop_backend.h"

#include <iostream>
#include <utility>

#include "ev/masaustu/portal_session.h"
#include "ev/masaustu/wayland_session.h"
#include "ev/pano/clipboard_wayland.h"
#include "ortak/display_session.h"

namespace bz::host {
namespace {

masaustu::WaylandInterface wayland_interface(DesktopBackend backend) {
  return backend == DesktopBackend::PORTAL ? masaustu::WaylandInterface::PORTAL
                                           : masaustu::WaylandInterface::MUTTER;
}

}  // namespace

DesktopBackend desktop_backend() {
  if (display_session() != DisplaySession::WAYLAND) return DesktopBackend::X11;
  return masaustu::wayland_through_portal() ? DesktopBackend::PORTAL : DesktopBackend::MUTTER;
}

std::string_view desktop_backend_text(DesktopBackend backend) {
  switch (backend) {
    case DesktopBackend::X11:
      return "masaüstü oturumu X11, ekran ve girdi X sunucusuyla";
    case DesktopBackend::PORTAL:
      return "masaüstü oturumu Wayland, ekran ve girdi masaüstü portalıyla";
    case DesktopBackend::MUTTER:
      break;
  }
  return "masaüstü oturumu Wayland, ekran ve girdi GNOME uzaktan masaüstü oturumuyla";
}

cekirdek::CaptureBackendOpener capture_backend_opener(DesktopBackend backend) {
  if (backend == DesktopBackend::X11) {
    return
        []() -> Result<cekirdek::CaptureBackend> { return cekirdek::open_x11_capture_backend(); };
  }
  return [through = wayland_interface(backend)] {
    return cekirdek::open_mutter_capture_backend(
        masaustu::wayland_face_source<masaustu::ScreenCast>(through));
  };
}

cekirdek::CaptureBackendOpener desktop_capture_backend() {
  return [] {
    const DesktopBackend backend = desktop_backend();
    std::cerr << "cekirdek: " << desktop_backend_text(backend) << std::endl;
    return capture_backend_opener(backend)();
  };
}

giris::InputSinkOpener input_sink_opener(DesktopBackend backend) {
  if (backend == DesktopBackend::X11) return giris::open_xtest_input_sink;
  return [through = wayland_interface(backend)] {
    return giris::open_mutter_input_sink(
        masaustu::wayland_face_source<masaustu::RemoteInput>(through));
  };
}

giris::InputSinkOpener desktop_input_sink() {
  return [] { return input_sink_opener(desktop_backend())(); };
}

pano::Clipboard& desktop_clipboard() {
  // Never destroyed, as the X one is not: threads still reading it at exit find it intact.
  static pano::Clipboard* const clipboard =
      desktop_backend() == DesktopBackend::MUTTER
          ? static_cast<pano::Clipboard*>(
                new pano::WaylandClipboard(masaustu::wayland_face_source<masaustu::RemoteSelection>(
                    masaustu::WaylandInterface::MUTTER)))
          : &pano::application_clipboard();
  return *clipboard;
}

}  // namespace bz::host
