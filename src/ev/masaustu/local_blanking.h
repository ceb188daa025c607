#pragma once
// Blanking for the people at this computer while the technician goes on seeing and using it: the
// local monitors are darkened and the local keyboards and mice held back, while the picture the
// capture reads and the input the technician sends are left alone.
//
// On X: every CRTC's gamma ramp is set to zero through RandR. The ramp applies where the picture
// leaves for the monitor, so the framebuffer the capture reads keeps the desktop. Every physical
// input device is disabled through XInput2 ("Device Enabled" 0), while the XTest devices that
// carry the technician's input stay enabled. What is changed is first written on the X server
// itself (a property of the root window, with the process that blanks), so that a program that
// ends without restoring it leaves the way back behind: the next start restores it from there,
// once that process is gone. The X server keeps the property
// exactly as long as the gamma and devices it describes.
//
// Not possible: under Wayland (the compositor owns monitors and input), and on an X server
// without gamma ramps on its CRTCs or without XInput2.

#include <memory>
#include <string_view>

#include "ortak/result.h"

namespace bz::masaustu {

inline constexpr std::string_view TEXT_BLANKING_WAYLAND =
    "Wayland oturumunda ekran karart\u0131lam\u0131yor.";
inline constexpr std::string_view TEXT_BLANKING_NO_DISPLAY =
    "Ekran karart\u0131lam\u0131yor: X ekran\u0131na ba\u011flan\u0131lamad\u0131.";
inline constexpr std::string_view TEXT_BLANKING_NO_GAMMA =
    "Bu ekran sunucusunda monit\u00f6rler karart\u0131lam\u0131yor (RandR gama deste\u011fi yok).";
inline constexpr std::string_view TEXT_BLANKING_ELSEWHERE =
    "Ekran \u015fu anda ba\u015fka bir Brisundal Duzu oturumunca karart\u0131lm\u0131\u015f.";
inline constexpr std::string_view TEXT_BLANKING_NO_XINPUT =
    "Bu ekran sunucusunda yerel klavye ve fare kapat\u0131lam\u0131yor (XInput2 yok).";

// The X property on the root window that holds what is to be restored.
inline constexpr std::string_view BLANKING_PROPERTY = "_BRISUNDAL_KARARTMA";

// Whether this session can blank; the reason when it cannot. Blocking (asks the X server).
Result<void> local_blanking_supported();

// Blanking in effect while the object lives: made by start_local_blanking, restored by its end.
// One at a time per process: a second start waits until the first has restored.
class LocalBlanking {
 public:
  virtual ~LocalBlanking() = default;
  // Puts back what someone else changed meanwhile: gamma ramps that are no longer zero, physical
  // devices that were enabled or plugged in since.
  virtual void reassert() = 0;
};

// Darkens and holds back input as described above; the failure's text otherwise, with nothing
// left changed. Blocking.
Result<std::unique_ptr<LocalBlanking>> start_local_blanking();

// What a program that ended while blanking left behind is restored and forgotten; nothing
// happens when there is none, when the program that blanked still runs, or without an X display. For a program's start, before it blanks, and for
// an end that skips the blanking's own restoration. Blocking.
void restore_local_blanking_leftover();

// Whether every CRTC with a gamma ramp shows black: what the monitors show while blanked.
// False without a display or without such CRTCs.
bool monitors_dark();

}  // namespace bz::masaustu
