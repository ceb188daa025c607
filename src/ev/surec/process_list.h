#pragma once
// The technician's list of running programs and ending one of them.
//
// Which processes are listed: those of the user this program works for — the console user in the
// agent, otherwise the program's own user. Kernel threads are not programs and are never listed.
// Both operations block (one pass over /proc and one over the X window list) and run on the
// blocking pool; they may run at the same time on several threads.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::surec {

struct ProcessEntry {
  std::string name;          // executable file name, at most 260 characters
  std::string window_title;  // first qualifying top-level window's title; "" when none
  std::optional<float> processor_use;  // percent of the whole machine since the previous listing
  std::uint64_t working_set = 0;       // resident bytes; 0 when it could not be read
  std::uint32_t pid = 0;
  // Identity of the process behind the id (start time in clock ticks since boot): a pid that was
  // reused after the listing names another process with another start time.
  std::uint64_t start_ticks = 0;
};

// The processes in /proc order (ascending id), with processor use since the previous listing.
// Reads and replaces the process-wide processor sample. Failure: "Süreç listesi alınamadı.".
Result<std::vector<ProcessEntry>> list_processes();

// Stable order of the reply: entries with a window title first, then larger working set first.
void key_desc_order(std::vector<ProcessEntry>& entries);

// The body of the "surecler" reply (without "t" and "id"): "toplam_mb" over all entries, then
// the first 400 in `key_desc_order` as entry objects.
Json processes_reply(std::vector<ProcessEntry> entries);

// Names that are never ended: the system's own processes and this program. Compared after
// lower-casing.
std::span<const std::string_view> protected_process_names();
bool is_protected_process_name(std::string_view name);

// The "pid" of a "surec_kapat" request: a JSON integer from 0 to 2^32 - 1; anything else is
// nullopt, which the front answers with "Geçersiz program.".
std::optional<std::uint32_t> kill_request_pid(const Json& request);

// Ends the listed process with this id and returns its name, or the failure text the technician
// reads. Only a process of the listing can be ended, never this program, process 1 or a protected
// name; the process is signalled through a pidfd after checking that the id still names the
// listed process.
Result<std::string> kill_process(std::uint32_t pid);

// ---- Pieces exposed for the tests ----

inline constexpr std::size_t MAX_REPLY_ENTRIES = 400;
inline constexpr std::string_view PROCESS_NOT_FOUND = "Program bulunamadı (kapanmış olabilir).";

// Processor use of one process: (new − old) 100-ns units over `elapsed_seconds` on `processors`
// processors, as a percent capped at 100; nullopt when the time went backwards or the interval
// is 0.2 s or shorter.
std::optional<float> processor_use(std::uint64_t old_time, std::uint64_t new_time,
                                   double elapsed_seconds, unsigned processors);

// Ends the process behind `listed` (an entry of a listing made for user `owner`) after checking,
// through a pidfd, that the id still names that process.
Result<std::string> kill_listed_process(const ProcessEntry& listed, uid_t owner);

}  // namespace bz::surec
