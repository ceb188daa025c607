#pragma once
// The GNOME compositor's remote-desktop session on the session bus, with its linked screen cast.
// Linux backend over sd-bus (mutter_session_linux.cpp); shared_wayland_session() starts it.

#include <memory>

#include "ev/masaustu/wayland_session.h"
#include "ortak/result.h"

namespace bz::masaustu {

// A new session of GNOME's compositor; the error text says why the screen cannot be shared.
Result<std::shared_ptr<WaylandSession>> start_mutter_session();

}  // namespace bz::masaustu
