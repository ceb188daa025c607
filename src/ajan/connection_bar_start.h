#pragma once
// Where the agent shows its connection bar for a session that a connection request started.

#include <memory>
#include <string>

#include "ev/mod/support_session.h"

namespace bz::ajan {

// Starts the bar for `session` on a detached thread of its own and returns at once. Called by
// the agent's long-poll while it holds the agent's slot lock.
void start_connection_bar(const std::string& person,
                          const std::shared_ptr<mod::SupportSession>& session);

}  // namespace bz::ajan
