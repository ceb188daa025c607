#pragma once
// The lifecycle of the desktop's remote-desktop session on Wayland (GNOME's compositor, or the
// desktop portal): its monitors, whether it has ended, whether the monitors have changed under
// it, and the PipeWire connection of its streams. The capture, the input and the clipboard each
// see the session through a face of their own (screen_cast.h, remote_input.h,
// remote_selection.h); every face carries this lifecycle, so its user can tell when to ask its
// provider for a fresh session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ev/baglanti/screen_entry.h"
#include "ev/masaustu/pointer_echo.h"
#include "ortak/unique_fd.h"

namespace bz::masaustu {

// The text when the compositor refuses, ends or loses the session.
inline constexpr std::string_view TEXT_SCREEN_NOT_SHARED =
    "Ekran paylaşılamadı: masaüstü oturumu ekran paylaşımını sonlandırdı.";

// One monitor with its screen-cast stream. `screen` is in layout (virtual-desktop) pixels; the
// stream's picture, its cursor and its absolute pointer count the stream's own pixels, the
// monitor's mode (more of them than layout pixels on a scaled monitor in a logical layout).
struct RemoteMonitor {
  baglanti::ScreenEntry screen;
  std::uint32_t stream_width = 0;  // the picture the stream is expected to carry
  std::uint32_t stream_height = 0;
  std::string stream_path;  // the stream's D-Bus object, which the absolute pointer names
  std::uint32_t pipewire_node = 0;
};

class DesktopSession {
 public:
  virtual ~DesktopSession() = default;
  // The monitors as they were when the session started, in the compositor's order.
  virtual const std::vector<RemoteMonitor>& monitors() const = 0;
  // Why the session is over (the compositor closed it or left the bus), or nothing while it runs.
  // Reads what the bus has brought; called from any thread.
  virtual std::optional<std::string> ended() = 0;
  // Whether the compositor's monitors have changed (added, removed, moved, resized) since the
  // session started: its streams no longer fit the desktop, and the faces' providers then start
  // a new session for the new layout. Once true, stays true.
  virtual bool layout_changed() { return false; }
  // The PipeWire connection that carries the streams, one per reader: none when they are in this
  // user's own PipeWire daemon (GNOME's interface); the desktop portal opens one per call.
  virtual UniqueFd pipewire_remote() { return {}; }

 protected:
  // What the capture's streams showed of the pointer, which the input waits on: both faces reach
  // it through the one session they share.
  PointerEcho& pointer_echo() { return echo_; }

 private:
  PointerEcho echo_;
};

}  // namespace bz::masaustu
