#pragma once
// Where injected input goes: the platform's input call on the host's display. The injection
// logic (input_injection.h) decides what to inject; a sink only delivers, one event at a time,
// on the injector's thread.

#include <memory>

#include "ev/giris/input_events.h"
#include "ortak/result.h"

namespace bz::giris {

class InputSink {
 public:
  virtual ~InputSink() = default;
  // Delivers one event at once (no batching); a delivery that fails is not reported, as the
  // technician gets no answer to input anyway.
  virtual void inject(const InputEvent& event) = 0;
};

// The sink of this platform and session kind (XTest on X11, the compositor's remote-desktop
// session on GNOME's Wayland), with its own connection to the display; its error text says why
// none could be opened. Used by one thread only.
Result<std::unique_ptr<InputSink>> open_system_input_sink();

// The two sinks it chooses from.
Result<std::unique_ptr<InputSink>> open_xtest_input_sink();
Result<std::unique_ptr<InputSink>> open_mutter_input_sink();

}  // namespace bz::giris
