#pragma once
// The machine service's body, written against small interfaces so that the service manager, the
// console session and the agent processes can be real (systemd, logind, child processes) or
// fakes in tests.
//
// One service thread runs everything: cycles of about 3 s that wait for a stop request, run the
// self-update check when it is due and supervise the agent. The agent is this same program with
// "--ajan", kept running in the active console session (a user's, or the login screen's before
// anyone signs in): started when there is none, ended and started again when it has ended or the
// console session changed, ended when the service stops.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ortak/clock.h"
#include "ortak/console_session.h"

namespace bz::vurire {

// One agent process that the service started. Called on the service thread only.
class AgentProcess {
 public:
  virtual ~AgentProcess() = default;
  // Whether it still runs (an ended one is reaped).
  virtual bool running() = 0;
  // Ends it at once (the whole process tree) and reaps it. Failures are ignored.
  virtual void terminate() = 0;
};

// Starts agents. Called on the service thread only.
class AgentStarter {
 public:
  virtual ~AgentStarter() = default;
  // The agent in the session of `user` (its display, X authority and runtime folder), or
  // nothing when it could not be started; the reason is dropped.
  virtual std::unique_ptr<AgentProcess> start(const ConsoleUser& user) = 0;
};

// What the service tells the service manager.
class ServiceManagerLink {
 public:
  virtual ~ServiceManagerLink() = default;
  virtual void ready() = 0;
  virtual void stopping() = 0;
};

// The stop request of the service manager (SIGTERM here). Waited on by the service thread; the
// request itself never blocks.
class StopRequest {
 public:
  virtual ~StopRequest() = default;
  // True when a stop was requested, at once or within `wait`.
  virtual bool wait_for(Duration wait) = 0;
};

// Work of other subsystems that the service runs.
struct ServiceHooks {
  // Sets the virtual printer up; run once per service start on a thread of its own, which the
  // service waits for only when it stops.
  std::function<void()> printer_setup;
  // The self-update check when it is due (it skips the update itself while the agent is
  // connected); true when a new executable was installed, which ends the service with exit
  // code 1 so that the service manager starts it again from the new file.
  std::function<bool()> update_check;
};

// Delay from the service's start to its first update check, and between checks.
inline constexpr std::chrono::seconds FIRST_UPDATE_CHECK{120};
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{1800};
// How long one cycle waits for a stop request.
inline constexpr std::chrono::milliseconds SERVICE_CYCLE{3000};

struct ServiceParts {
  ConsoleSession* console = nullptr;      // borrowed; outlives service_run
  AgentStarter* agents = nullptr;         // borrowed
  ServiceManagerLink* manager = nullptr;  // borrowed
  StopRequest* stop = nullptr;            // borrowed
  const Clock* clock = nullptr;           // borrowed
  std::filesystem::path program_folder;   // where "BrisundalZuza.eski" is deleted at start
  ServiceHooks hooks;
  std::chrono::milliseconds cycle = SERVICE_CYCLE;
};

enum class ServiceEnd {
  STOPPED,  // a stop request: the process ends with 0
  UPDATED,  // a new executable was installed: the process ends with 1 at once
};

// The service body on the calling thread: reports ready, deletes the executable a previous
// self-update set aside, starts the printer set-up, then runs cycles until a stop request or an
// installed update. Any agent is ended before it returns.
ServiceEnd service_run(ServiceParts& parts);

}  // namespace bz::vurire
