#pragma once
// What the local support server's parts share: one request as the HTTP layer hands it over, one
// reply, and the person a host sees for a connecting technician.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ortak/json.h"

namespace bz::testing {

// The name and e-mail that the host sees for a connecting technician.
struct Person {
  std::string ad;
  std::string eposta;
};

struct SupportRequest {
  std::string path;           // e.g. "/oturum/ac"
  std::string authorization;  // the Authorization header, empty when absent
  std::string body;           // raw request body; not read for GET
  std::string method = "POST";
  std::string admin_key{};    // the X-Yonetim header of an administration call, empty when absent
};

struct SupportReply {
  int status = 200;
  Json body = Json::object();
};

// A refusal: the status and {"hata": text}.
inline SupportReply error_reply(int status, std::string text) {
  return SupportReply{status, Json{{"hata", std::move(text)}}};
}

inline SupportReply bad_request() { return error_reply(400, "Geçersiz istek."); }
// A call of the team and computer pages after the account's session has ended.
inline SupportReply session_closed() {
  return error_reply(401, "Oturumunuz kapandı. Yeniden giriş yapın.");
}

// The largest request body the server reads.
inline constexpr std::size_t MAX_BODY_BYTES = 1 << 20;
// The longest name of a computer group, in characters.
inline constexpr std::size_t MAX_GROUP_CHARS = 40;

// The member as text; nothing when it is absent or not a string.
inline std::optional<std::string> text_member(const Json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace bz::testing
