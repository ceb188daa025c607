#pragma once
// Three descriptions of this computer: the detailed information of the technician's
// system-information panel, the small hardware summary sent with every device poll, and the
// operating system's display name.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::sistem {

// The "bilgi" value of the "sistem" reply. Gathers the facts (and the system log's errors of the
// last 7 days through a bounded tool run) and rebuilds them key by key with fixed limits, so
// nothing read from the system reaches the technician unchecked. Blocks for at most about 40 s;
// runs on the blocking pool. Failure: "Sistem bilgisi zamanında alınamadı." when the log tool did
// not answer in time.
Result<Json> collect_system_info();

// Up to five keys, each present only when known: "acilis", "bellek_mb", "disk_bos_mb",
// "disk_toplam_mb", "islemci". Never fails; no tool is started (the processor name is cached).
Json quick_system_summary();

// The operating system's display name (at most 80 characters), read once per process.
std::string os_name();

// ---- The rebuilding rules ----

// A JSON string trimmed, without control characters, cut to `max_chars`; null for anything else.
Json clamp_text(const Json& value, std::size_t max_chars);
// A finite, non-negative JSON number as a floating-point number; null for anything else.
Json clamp_number(const Json& value);
// The information object rebuilt from `raw` with exactly the known keys and limits.
Json rebuild_system_info(const Json& raw);

// ---- Pieces for the Windows backend (the reg tool's output); pure and tested here ----

// The text of a REG_SZ value in the output of "reg query", or "".
std::string reg_sz_value(std::string_view reg_output, std::string_view name);
// The OS name from the output of "reg query HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion".
std::string windows_os_name(std::string_view reg_output);
// The processor name from "reg query …\CentralProcessor\0 /v ProcessorNameString".
std::string windows_cpu_name(std::string_view reg_output);
// The system drive's root folder from the value of "SystemDrive" (nullptr when unset).
std::string system_drive_root(const char* system_drive);

// ---- Pieces exposed for the tests ----

// The journal tool's command line, and collect_system_info with another tool and time limit.
std::vector<std::string> journal_argv();
Result<Json> collect_system_info(std::vector<std::string> journal_command,
                                 std::chrono::milliseconds time_limit);

// A time in UTC in the round-trip form "2026-12-14T03:04:05.1234567Z".
std::string round_trip_time(std::chrono::system_clock::time_point t);

}  // namespace bz::sistem
