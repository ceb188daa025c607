#pragma once
// The program's own pieces for the host's peer phase: the real workers of a connected phase
// (capture, system sound, the host tools) and the microphone playback on the channel routes.
// Kept here, beside the stack, so the session module itself depends on none of those modules.

#include "ev/mod/connected_phase.h"
#include "ev/mod/peer_events.h"

namespace bz::host {

// The capture thread, the system audio thread with its levels, the clipboard watcher and the
// printer query of this machine.
mod::ConnectedWorkers program_connected_workers();

// The session's channel routes with the technician's microphone played on this computer.
mod::ChannelRoutes program_channel_routes();

}  // namespace bz::host
