#pragma once
// Reading what the server hands the peer phase: the technician's session description and the
// "ice" list; and the answer message the host posts back.

#include <optional>
#include <string>
#include <vector>

#include "ev/mod/peer_connection.h"
#include "ortak/json.h"

namespace bz::mod {

// {"type": text, "sdp": text}; nothing for any other value (null, a text, a missing member), and
// nothing when the SDP text is empty or holds a NUL byte: neither is a description, and the
// WebRTC stack reads it as a C string (an empty one trips its assertions, a NUL cuts it short).
std::optional<SessionDescription> read_session_description(const Json& value);

// One ICE server per element of the array: its "urls" are the text elements of its "urls" array,
// "username" and "credential" texts (empty when missing). Not an array: no server.
std::vector<IceServer> read_ice_servers(const Json& ice);

// The body of "/oturum/sinyal" that carries the answer.
Json answer_signal_body(const std::string& session_key, const SessionDescription& answer);

}  // namespace bz::mod
