#include "ev/webrtc/ice_urls.h"

#include <cctype>

namespace bz::webrtc {
namespace {

bool unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// "host", "host:port" or "[v6]:port" with a plain host name or address and a decimal port.
bool plain_host_port(std::string_view text) {
  if (text.empty()) return false;
  std::string_view host = text;
  std::string_view port;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    for (const char c : text.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
    host = {};
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return false;
  }
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  if (text.front() != '[' && host.empty()) return false;
  if (port.size() > 5) return false;
  for (const char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string escape_uri_component(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

WebrtcbinIce map_ice_servers(const std::vector<mod::IceServer>& servers) {
  WebrtcbinIce out;
  for (const mod::IceServer& server : servers) {
    for (const std::string& url : server.urls) {
      std::string_view rest = url;
      std::string scheme;
      for (const std::string_view s : {"stun:", "turn:", "turns:"}) {
        if (rest.substr(0, s.size()) == s) {
          scheme = std::string(s.substr(0, s.size() - 1));
          rest.remove_prefix(s.size());
          break;
        }
      }
      if (rest.substr(0, 2) == "//") rest.remove_prefix(2);  // tolerate "stun://"
      std::string_view query;
      if (const auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
      }
      const bool query_ok = query.empty() || query == "transport=udp" || query == "transport=tcp";
      if (scheme.empty() || !plain_host_port(rest) || !query_ok ||
          (scheme == "stun" && !query.empty())) {
        out.ignored.push_back(url);
        continue;
      }
      if (scheme == "stun") {
        if (out.stun_server) {
          out.ignored.push_back(url);
        } else {
          out.stun_server = "stun://" + std::string(rest);
        }
        continue;
      }
      std::string turn = scheme + "://" + escape_uri_component(server.username) + ":" +
                         escape_uri_component(server.credential) + "@" + std::string(rest);
      if (!query.empty()) turn += "?" + std::string(query);
      out.turn_servers.push_back(std::move(turn));
    }
  }
  return out;
}

}  // namespace bz::webrtc
