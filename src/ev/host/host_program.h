#pragma once
// The host program's composition root: the one place that assembles a support session's
// collaborators (the WebRTC answerer on GStreamer, the workers of its connected phases, the
// channel routes and this machine's host services). The session logic (ev/mod) knows them only
// through its interfaces.

#include "ev/mod/host_session.h"

namespace bz::host {

// What the program's host sessions run with.
mod::HostSessionDeps program_host_session_deps();

}  // namespace bz::host
