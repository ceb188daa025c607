#pragma once
// The agent ("--ajan"): the process that the service keeps running in the console session. It
// keeps the computer reachable for unattended access and publishes its state for the service and
// the windowed application.

namespace bz {
class EndingSignals;
}

namespace bz::ajan {

class ConnectionBars;

// The agent's start-up, on the main thread: restricts the library search path, sets
// machine_mode and then agent_mode, takes SIGTERM and SIGINT for agent_main_loop, starts the
// device long-poll on a thread of its own, secures the agent status folder and runs
// agent_main_loop. When that returns the process ends at once with code 0: the long-poll has no
// stop signal, and the libraries' exit clean-up must not run under it.
[[noreturn]] void run_agent();

// The agent's main thread: every 2 s joins the connection bars whose sessions have ended and
// rewrites the agent status file, until SIGTERM or SIGINT arrives on `ending`; then tells the bars
// still shown to go and joins them before it returns.
void agent_main_loop(ConnectionBars& bars, EndingSignals& ending);

}  // namespace bz::ajan
