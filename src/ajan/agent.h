#pragma once
// The agent ("--ajan"): the process that the service keeps running in the console session. It
// keeps the computer reachable for unattended access and publishes its state for the service and
// the windowed application.

namespace bz::ajan {

// The agent's start-up, on the main thread: restricts the library search path, sets
// machine_mode and then agent_mode, starts the device long-poll on a thread of its own, secures
// the agent status folder and runs agent_status_loop. Never returns.
[[noreturn]] void run_agent();

// Rewrites the agent status file every 2 s for as long as the process lives (only sleeps when the
// status folder could not be secured). Runs on the agent's main thread; never returns.
[[noreturn]] void agent_status_loop();

}  // namespace bz::ajan
