// bz-logind-standin: logind's manager and one session on a private bus, for end-to-end tests
// whose host locks its session over the system bus.
//
//   bz-logind-standin BUS_ADDRESS SESSION_ID LOG_FILE
//
// Serves "org.freedesktop.login1": Manager.LockSession(s) and the session's LockedHint. A lock of
// SESSION_ID turns its LockedHint true, as a screen locker would; any other id is refused with
// logind's NoSuchSession. Writes "ready" to LOG_FILE once the name is taken, then one line
// "LockSession <id>" per call. Runs until SIGTERM or SIGINT.
#include <signal.h>

#include <fstream>
#include <iostream>
#include <string>

#include "logind_standin.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bz-logind-standin BUS_ADDRESS SESSION_ID LOG_FILE\n";
    return 2;
  }
  const std::string log_path = argv[3];
  const auto log_line = [log_path](const std::string& line) {
    std::ofstream(log_path, std::ios::app) << line << '\n' << std::flush;
  };

  // The signals are taken synchronously so the bus thread is stopped and joined on the way out.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  bz::testing::LogindStandIn logind(
      argv[2], [log_line](const std::string& id) { log_line("LockSession " + id); });
  if (!logind.start(argv[1])) {
    std::cerr << "bz-logind-standin: cannot serve on " << argv[1] << "\n";
    return 1;
  }
  log_line("ready");
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;
}
