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
#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bus_standin.h"

namespace {

std::string session_id;
std::string log_path;
std::atomic<int> locked{0};

void log_line(const std::string& line) {
  std::ofstream(log_path, std::ios::app) << line << '\n' << std::flush;
}

int lock_session(sd_bus_message* call, void*, sd_bus_error* error) {
  const char* id = nullptr;
  if (sd_bus_message_read(call, "s", &id) < 0) return -EINVAL;
  log_line(std::string("LockSession ") + id);
  if (session_id != id) {
    return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s'", id);
  }
  locked = 1;
  return sd_bus_reply_method_return(call, "");
}

int read_locked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "b", locked.load());
}

const sd_bus_vtable MANAGER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LockSession", "s", "", lock_session, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable SESSION_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", read_locked, 0, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bz-logind-standin BUS_ADDRESS SESSION_ID LOG_FILE\n";
    return 2;
  }
  session_id = argv[2];
  log_path = argv[3];

  // The signals are taken synchronously so the bus thread is stopped and joined on the way out.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  char* raw_path = nullptr;
  if (sd_bus_path_encode("/org/freedesktop/login1/session", session_id.c_str(), &raw_path) < 0) {
    return 1;
  }
  const std::unique_ptr<char, decltype(&std::free)> session_path(raw_path, &std::free);
  bz::testing::BusStandIn logind;
  if (!logind.start(argv[1], "org.freedesktop.login1",
                    {{"/org/freedesktop/login1", "org.freedesktop.login1.Manager", MANAGER_VTABLE},
                     {session_path.get(), "org.freedesktop.login1.Session", SESSION_VTABLE}})) {
    std::cerr << "bz-logind-standin: cannot serve on " << argv[1] << "\n";
    return 1;
  }
  log_line("ready");
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;
}
