#pragma once
// The four input messages of the "giris" channel, as JSON texts:
//   {"t":"tus","k":code,"d":down}   {"t":"fare","x":0…1,"y":0…1}
//   {"t":"dugme","b":0|1|2,"d":down} {"t":"teker","dy":-10…10, not 0}
// Other members are ignored; anything else is not an input event.

#include <optional>
#include <string_view>

#include "ev/baglanti/connection_settings.h"
#include "ev/giris/input_events.h"

namespace bz::giris {

// The event a text asks for, or nothing when it is not valid JSON, not an object, of another type,
// or fails its field checks. `area` is read (under its lock, only to copy it) for "fare" alone.
std::optional<InputEvent> parse_input_event(std::string_view text,
                                            baglanti::SharedCaptureArea& area);

}  // namespace bz::giris
