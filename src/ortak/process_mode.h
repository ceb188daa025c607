#pragma once
// The process-wide mode flags. Each is false at process start, set once by start-up (or by an
// installation mode before its machine-wide work) and never reset.
//
// Plain booleans, no lock and no atomic: each flag is written by one thread before it starts the
// threads that read it, and starting a thread orders that write before everything the new
// thread does.

namespace bz {

namespace detail {
inline bool agent_mode_flag = false;
inline bool machine_mode_flag = false;
inline bool agent_status_ready_flag = false;
}  // namespace detail

// The process is the agent ("--ajan"): work is done for the console user.
inline bool agent_mode() { return detail::agent_mode_flag; }
inline void set_agent_mode() { detail::agent_mode_flag = true; }

// The device record and autostart entry are the machine's, not the user's.
inline bool machine_mode() { return detail::machine_mode_flag; }
inline void set_machine_mode() { detail::machine_mode_flag = true; }

// The agent's status folder has been secured, so the agent status loop may write there.
inline bool agent_status_ready() { return detail::agent_status_ready_flag; }
inline void set_agent_status_ready() { detail::agent_status_ready_flag = true; }

}  // namespace bz
