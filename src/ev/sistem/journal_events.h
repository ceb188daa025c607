#pragma once
// The system log's recent errors (systemd's journal) as raw event objects of the information
// object's "olaylar" list.

#include <string_view>

#include "ortak/json.h"

namespace bz::sistem {

// Events from journalctl's "--output=json" text (one object per line), in its order. Lines that
// are not JSON objects are skipped. Priorities 0 to 2 are critical, 3 is an error; messages of
// user programs belong to "Application", the rest to "System".
Json journal_events(std::string_view json_lines);

}  // namespace bz::sistem
