#pragma once
// The server's ICE list in the form webrtcbin takes it: one "stun://host:port" for its single
// stun-server property and "turn(s)://user:password@host:port?transport=…" for each TURN server,
// with the credentials percent-escaped. A URL whose host part is not a plain host name or
// address is dropped, so a server reply cannot smuggle anything else into the URL.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ev/mod/peer_connection.h"

namespace bz::webrtc {

struct WebrtcbinIce {
  std::optional<std::string> stun_server;  // webrtcbin holds one; the first usable one is taken
  std::vector<std::string> turn_servers;
  std::vector<std::string> ignored;  // URLs that could not be used, for the log
};

WebrtcbinIce map_ice_servers(const std::vector<mod::IceServer>& servers);

// Percent-escapes everything but RFC 3986's unreserved characters.
std::string escape_uri_component(std::string_view text);

}  // namespace bz::webrtc
