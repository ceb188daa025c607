#pragma once
// The agent status file "vurire-durum.json" in the status folder: what the agent is doing, for
// the service (which postpones its self-update while "bagli") and the windowed application (the
// service's state and the help key). Rewritten every 2 s by the agent; readers see the previous
// or the new file whole, never a half-written one.
//
// The file carries the help key, so it is not for every local user: it is readable by root and,
// through an access-list entry, by the user signed in at the console (the one who asks for help
// from the main window). When the file system takes no access list, only root reads it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ev/cihaz/enrolment.h"
#include "ev/mod/support_status.h"

namespace bz::ajan {

inline constexpr std::string_view AGENT_STATUS_FILE = "vurire-durum.json";
inline constexpr std::string_view AGENT_STATUS_TEMPORARY = "vurire-durum.yeni";
// How often the agent's main thread rewrites the file.
inline constexpr std::chrono::milliseconds AGENT_STATUS_INTERVAL{2000};

// status_folder() / "vurire-durum.json".
std::filesystem::path agent_status_path();

// The record: 13 keys in ascending order, compact. `session` is a copy of the status of the
// session in the agent's slot, if any; `help_key` the current help key; `now_s` the time of the
// write in whole seconds since 1970 (0 when the clock is earlier).
std::string agent_status_json(const cihaz::DeviceStatus& device,
                              const std::optional<mod::SupportStatus>& session,
                              const std::optional<std::string>& help_key, std::int64_t now_s);

// Secures the status folder (root's, users may list it) and records whether that worked as
// agent_status_ready. Called once, before the first pass.
bool prepare_agent_status();

// One pass of the loop: nothing unless agent_status_ready; otherwise builds the record from the
// device status, the agent's session slot and the help key, writes it to the temporary file and
// renames that over the status file. Failures are dropped; the next pass tries again.
void agent_status_pass();

}  // namespace bz::ajan
