#pragma once
// The remote-desktop session of a Wayland desktop as one object: one per support session, shared
// by the capture thread (one screen-cast stream per monitor), the input thread (the session's
// Notify* calls) and the clipboard (the selection), each of which sees only its face. Made on
// first use; it stops when its last user lets it go. Served by GNOME's compositor
// (mutter_session.h) or by the desktop portal (portal_session.h), as the host chooses.

#include <functional>
#include <memory>
#include <utility>

#include "ev/masaustu/remote_input.h"
#include "ev/masaustu/remote_selection.h"
#include "ev/masaustu/screen_cast.h"
#include "ortak/result.h"

namespace bz::masaustu {

class WaylandSession : public ScreenCast, public RemoteInput, public RemoteSelection {};

// Which interface serves the session.
enum class WaylandInterface { MUTTER, PORTAL };

// The running session of this process, or a new one through `through`: remote-desktop session,
// linked screen cast recording every monitor with the cursor as metadata, started, every stream's
// PipeWire node known (waits at most 10 s). A running session is joined while it has neither
// ended nor seen the layout change. The error text says why the screen cannot be shared.
Result<std::shared_ptr<WaylandSession>> shared_wayland_session(WaylandInterface through);

// A provider of one face (ScreenCastSource, RemoteInputSource, RemoteSelectionSource): the face
// of shared_wayland_session(through), which its holder keeps alive.
template <class Face>
std::function<Result<std::shared_ptr<Face>>()> wayland_face_source(WaylandInterface through) {
  return [through]() -> Result<std::shared_ptr<Face>> {
    auto session = shared_wayland_session(through);
    if (!session) return Error{session.error()};
    return std::shared_ptr<Face>(std::move(*session));
  };
}

}  // namespace bz::masaustu
