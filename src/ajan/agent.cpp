#include "ajan/agent.h"

#include <cstdlib>

#include "ajan/agent_status.h"
#include "ajan/connection_bar_start.h"
#include "ajan/device_poll.h"
#include "ev/masaustu/local_blanking.h"
#include "ortak/detached_thread.h"
#include "ortak/ending_signals.h"
#include "ortak/process_mode.h"
#include "vurire/dll_search.h"

namespace bz::ajan {

void run_agent() {
  [[maybe_unused]] const bool restricted = vurire::restrict_dll_search();
  set_machine_mode();
  set_agent_mode();
  // Before any other thread exists, so every thread inherits the blocked signals.
  EndingSignals ending;
  // A blanking the last agent left in effect (it ended without putting it back) ends now.
  masaustu::restore_local_blanking_leftover();
  ConnectionBars bars;
  start_detached_thread("Cihaz bekleme d\u00f6ng\u00fcs\u00fc",
                        [&bars] { device_poll_loop(agent_poll(bars)); });
  prepare_agent_status();
  agent_main_loop(bars, ending);
  // The process ends without unwinding its sessions: a blanking still in effect is put back here.
  masaustu::restore_local_blanking_leftover();
  std::_Exit(0);
}

void agent_main_loop(ConnectionBars& bars, EndingSignals& ending) {
  while (!ending.wait_for(AGENT_STATUS_INTERVAL)) {
    bars.join_ended();
    agent_status_pass();
  }
  bars.stop();
}

}  // namespace bz::ajan
