#pragma once
// This computer's facts in the shape the information object is rebuilt from (Linux: os-release,
// uname, /proc, /sys/class/dmi, the mount table with statvfs, getifaddrs).

#include <string>

#include "ortak/json.h"

namespace bz::sistem {

// Every key of the information object except "olaylar", with values as read (unchecked).
Json read_system_facts();

// The processor's name (at most 80 characters, "" when unknown), read once per process.
const std::string& cached_cpu_name();

}  // namespace bz::sistem
