#pragma once
// Sealing of the device record: AES-256-GCM under a random 256-bit key kept in RECORD_KEY_FILE
// of the data folder, readable by its owner only. A fixed text is bound to every seal as
// additional data; it is never the key. Internal to the device-record module.

#include <optional>
#include <string>
#include <string_view>

namespace bz::cihaz {

// The key file's content must be exactly this long, owned by this process's user, a regular file
// with one name and no rights for anyone else; otherwise it is not used.
inline constexpr std::size_t RECORD_KEY_BYTES = 32;

// nonce (12 bytes) | cipher text | tag (16 bytes). Makes the key file when there is none (two
// processes doing so at once end up with the same key). Nothing when no key could be made or
// read, or the cipher failed.
std::optional<std::string> seal_record(int folder_fd, std::string_view plain);
// Nothing when there is no usable key, or the text was not sealed with it (or was changed).
std::optional<std::string> open_record(int folder_fd, std::string_view sealed);

}  // namespace bz::cihaz
