#pragma once
// An input event as the GNOME compositor's remote-desktop session takes it: the pointer on the
// stream of the monitor under it, in that stream's pixels; evdev buttons and keycodes; wheel
// steps in the compositor's direction. Pure, so it is tested without a compositor;
// input_sink_mutter_linux.cpp sends the calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "ev/giris/input_events.h"
#include "ev/masaustu/desktop_session.h"

namespace bz::giris {

struct MutterPointer {
  std::size_t monitor = 0;  // index into the monitors
  double x = 0;             // pixels of that monitor's stream
  double y = 0;
  bool operator==(const MutterPointer&) const = default;
};
struct MutterButton {
  std::int32_t evdev = 0;
  bool down = false;
  bool operator==(const MutterButton&) const = default;
};
struct MutterWheel {
  std::int32_t steps = 0;  // positive: towards the user
  bool operator==(const MutterWheel&) const = default;
};
struct MutterKey {
  std::uint32_t evdev = 0;
  bool down = false;
  bool operator==(const MutterKey&) const = default;
};
using MutterCall = std::variant<MutterPointer, MutterButton, MutterWheel, MutterKey>;

// The call for one event; nothing for a key without an evdev code or when there is no monitor.
// A point outside every monitor goes to the nearest one, held inside its edge.
std::optional<MutterCall> mutter_call(const InputEvent& event,
                                      std::span<const masaustu::RemoteMonitor> monitors);

}  // namespace bz::giris
