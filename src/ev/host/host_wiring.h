#pragma once
// The program's own pieces for the host's peer phase: the real workers of a connected phase
// (capture, system sound, the host tools), the control channel's tools and the microphone
// playback on the channel routes.

#include "ev/dosya/file_channel.h"
#include "ev/mod/connected_phase.h"
#include "ev/denetim/control_tools.h"
#include "ev/mod/host_services.h"
#include "ev/mod/peer_events.h"

namespace bz::host {

// The capture thread, the system audio thread with its levels, the clipboard watcher and the
// printer query of this machine.
mod::ConnectedWorkers program_connected_workers();

// The input and overlay threads, the clipboard stand-ins, the lock and Ctrl+Alt+Del of `host`
// and the restart's process start.
denetim::ControlTools program_control_tools(std::shared_ptr<mod::HostServices> host);

// The "giris" route: each channel served with `tools`, seeing its session through
// mod::SessionControl (blanking through `host`) and the connection's shared values.
mod::ChannelRoutes::ChannelTask control_channel_route(denetim::ControlTools tools,
                                                      std::shared_ptr<mod::HostServices> host);

// Where the technician's uploads go on this machine and as whom.
dosya::FileChannelTools program_file_channel_tools();

// The whole route table of the session's peer events: "giris" on the program's control tools,
// "dosya" and "gezgin" by their servers (each seeing the session through kanal::ChannelSession,
// with the connection's upload tally and command count), and the technician's microphone played
// on this computer.
mod::ChannelRoutes program_channel_routes();

}  // namespace bz::host
