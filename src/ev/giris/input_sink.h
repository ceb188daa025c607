#pragma once
// Where injected input goes: the platform's input call on the host's display. The injection
// logic (input_injection.h) decides what to inject; a sink only delivers, one event at a time,
// on the injector's thread.

#include <functional>
#include <memory>

#include "ev/giris/input_events.h"
#include "ev/masaustu/remote_input.h"
#include "ortak/result.h"

namespace bz::giris {

class InputSink {
 public:
  virtual ~InputSink() = default;
  // Delivers one event at once (no batching); a delivery that fails is not reported, as the
  // technician gets no answer to input anyway.
  virtual void inject(const InputEvent& event) = 0;
};

// Opens the sink of the desktop the host serves (the host chooses which); its error text says
// why none could be opened. The sink is used by one thread only.
using InputSinkOpener = std::function<Result<std::unique_ptr<InputSink>>()>;

// XTest on the X display in $DISPLAY, with a connection of its own.
Result<std::unique_ptr<InputSink>> open_xtest_input_sink();
// The input of the Wayland session `source` gives, asked again once the monitors changed.
Result<std::unique_ptr<InputSink>> open_mutter_input_sink(masaustu::RemoteInputSource source);

}  // namespace bz::giris
