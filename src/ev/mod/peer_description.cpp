#include "ev/mod/peer_description.h"

namespace bz::mod {

std::optional<SessionDescription> read_session_description(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto type = value.find("type");
  const auto sdp = value.find("sdp");
  if (type == value.end() || sdp == value.end() || !type->is_string() || !sdp->is_string()) {
    return std::nullopt;
  }
  const auto& text = sdp->get_ref<const std::string&>();
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  return SessionDescription{type->get<std::string>(), text};
}

std::vector<IceServer> read_ice_servers(const Json& ice) {
  std::vector<IceServer> servers;
  if (!ice.is_array()) return servers;
  for (const Json& element : ice) {
    IceServer server;
    if (element.is_object()) {
      if (const auto urls = element.find("urls"); urls != element.end() && urls->is_array()) {
        for (const Json& url : *urls) {
          if (url.is_string()) server.urls.push_back(url.get<std::string>());
        }
      }
      server.username = json_text(element, "username");
      server.credential = json_text(element, "credential");
    }
    servers.push_back(std::move(server));
  }
  return servers;
}

Json answer_signal_body(const std::string& session_key, const SessionDescription& answer) {
  return Json{
      {"anahtar", session_key},
      {"ileti", {{"aciklama", {{"sdp", answer.sdp}, {"type", "answer"}}}, {"tur", "answer"}}}};
}

}  // namespace bz::mod
