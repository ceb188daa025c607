#include "ajan/agent.h"

#include "ajan/agent_status.h"
#include "ajan/device_poll.h"
#include "ortak/detached_thread.h"
#include "ortak/process_mode.h"
#include "vurire/dll_search.h"

namespace bz::ajan {

void run_agent() {
  [[maybe_unused]] const bool restricted = vurire::restrict_dll_search();
  set_machine_mode();
  set_agent_mode();
  start_detached_thread("Cihaz bekleme d\u00f6ng\u00fcs\u00fc", [] { device_poll_loop(agent_poll()); });
  prepare_agent_status();
  agent_status_loop();
}

}  // namespace bz::ajan
