// The agent's start-up and long-poll are not in this build yet. The start-up refuses as a
// whole before it sets any flag or starts a thread, rather than run half an agent.

#include "ajan/agent.h"
#include "ajan/device_poll.h"
#include "vurire/not_built.h"

namespace bz::ajan {

void run_agent() { vurire::exit_not_built("\"--ajan\" kipi"); }

void device_poll_loop(bool) { vurire::exit_not_built("cihaz bekleme döngüsü"); }

}  // namespace bz::ajan
