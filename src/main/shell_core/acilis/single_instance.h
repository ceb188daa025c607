#pragma once
// The single-instance guard of the windowed application. The running instance holds an exclusive
// lock on a file in the user's runtime folder for its whole life and listens on a local socket
// beside it; a second start that cannot take the lock connects there, checks that the listener
// belongs to the same user, hands over its argument list and working folder and ends. The
// listener checks the caller's user the same way (SO_PEERCRED both ways).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell_core/unique_fd.h"
#include "ortak/result.h"

namespace bz::app {

struct Handover {
  std::vector<std::string> args;  // element 0 is the path with which the second start ran
  std::string working_folder;
  bool operator==(const Handover&) const = default;
};

inline constexpr std::size_t HANDOVER_MAX_BYTES = 1u << 20;
inline constexpr std::string_view HANDOVER_ACK = "ok";

// The frame: the JSON body's length as 4 bytes little-endian, then the compact JSON
// {"argv":[…],"cwd":…}.
std::string encode_handover(const Handover& handover);
// The body (without the length prefix); nothing when it is not such an object.
std::optional<Handover> decode_handover_body(std::string_view body);

struct InstancePaths {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

// In $XDG_RUNTIME_DIR when it is an absolute path, else in a private folder
// /tmp/<app_id>-<uid> (created with mode 0700; refused when it is not ours or not private).
Result<InstancePaths> instance_paths(std::string_view app_id);

// Takes the instance lock without waiting. A descriptor (close-on-exec) when this process is the
// first instance (keep it open for the life of the process); nothing when another process holds
// the lock; an error when the lock file cannot be opened.
Result<std::optional<UniqueFd>> try_instance_lock(const std::filesystem::path& lock_path);

// Whether the peer of a connected local socket runs as this process's user.
bool peer_is_same_user(int socket_fd);

// The second start's side: connects (retrying until `patience` has passed, since the first
// instance may not listen yet), checks the listener's user, sends the frame and waits for the
// acknowledgement.
Result<void> hand_over(const std::filesystem::path& socket_path, const Handover& handover,
                       std::chrono::milliseconds patience);

}  // namespace bz::app
