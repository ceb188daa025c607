#pragma once
// The X display of the agent's connections: the console session's, asked at each support
// session's start and again while its connection bar cannot be shown, and taken only where an X
// server answers.

#include <string>

namespace bz::ajan {

// take_console_x_display (x_display_discovery.h), judging each display chosen by opening an X
// connection to it with its cookie: one that does not answer is passed over for what the
// following sources name. Returns the line for the agent's log.
std::string take_agent_x_display();

}  // namespace bz::ajan
