#pragma once
// What a host gives to a remote-view tab: the host's "ver", chunks and "ver_son" / "ver_iptal"
// fed to the tab's receive state (incoming_transfer_table), which stores the file in the folder
// of received files; the answers the page sends back ("ver_hazir", "ver_tamam", "ver_hata").
// Blocking file work: run on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/json.h"

namespace bz::app {

inline constexpr std::size_t RECEIVED_CHUNK_BASE64_LIMIT = 4 << 20;  // 4 MiB of Base64 a call

// The host's message (an object) for the tab `key`: the answer to send, or nothing. The file is
// renamed to its final name only when its SHA-256 equals the host's "sha256".
std::optional<Json> receive_transfer_text(const std::string& key, const Json& message);

// Decoded bytes of the tab's current file: nothing, or the "ver_hata" that ended it.
std::optional<Json> receive_transfer_chunk(const std::string& key, std::string_view bytes);

// The receiver's reply as an answer about a given file: "t" becomes "ver_" + "t" ("ver_hata"
// when "t" is not a text); the other keys stay.
Json reply_as_given_file(Json reply);

// The answer to a chunk that arrived damaged (too long or not Base64).
Json corrupt_chunk_reply();

// The folder that holds a saved file, as the technician reads it: under `home` it starts with
// "~" ("~/Brisundal Duzu", "~/İndirilenler/Brisundal Duzu"), elsewhere it is the whole path.
std::string folder_for_people(const std::filesystem::path& file, const std::filesystem::path& home);

}  // namespace bz::app
