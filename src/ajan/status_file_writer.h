#pragma once
// Writing the agent status file: a new temporary file in the (secured) status folder, readable by
// root and, when given, by one more user through an access-list entry, then renamed over the
// status file. Internal to the agent status loop.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace bz::ajan {

// False when any step failed; the previous status file then stays as it was.
bool write_status_file(const std::filesystem::path& folder, std::string_view content,
                       std::optional<uid_t> reader);

}  // namespace bz::ajan
