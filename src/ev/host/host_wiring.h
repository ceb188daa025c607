#pragma once
// The program's own pieces for the host's peer phase: the real workers of a connected phase
// (capture, system sound, the host tools), the control channel's tools and the microphone
// playback on the channel routes.

#include "ev/mod/connected_phase.h"
#include "ev/mod/control_tools.h"
#include "ev/mod/file_channel.h"
#include "ev/mod/peer_events.h"

namespace bz::host {

// The capture thread, the system audio thread with its levels, the clipboard watcher and the
// printer query of this machine.
mod::ConnectedWorkers program_connected_workers();

// The input and overlay threads, the clipboard stand-ins, this machine's host services and the
// restart's process start.
mod::ControlTools program_control_tools();

// Where the technician's uploads go on this machine and as whom.
mod::FileChannelTools program_file_channel_tools();

// The session's channel routes on the program's control tools, with the technician's microphone
// played on this computer and the explorer channel served by the explorer front.
mod::ChannelRoutes program_channel_routes();

}  // namespace bz::host
