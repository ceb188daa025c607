#pragma once
// The program's one client of the support server's JSON API. Each call posts a JSON body to
// API_BASE + path over HTTPS; the host session's long-poll ("/oturum/bekle") reuses an idle
// connection to the server when one is open, every other call makes its own, so that no call that
// changes something on the server can reach it twice. A call has its connection to itself, so
// calls from several threads never interfere. Blocking: asynchronous callers run it on the
// blocking pool.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::cihaz {

inline constexpr int API_POST_JSON_TIMEOUT_S = 40;

// The largest reply body an API call reads. Replies are small JSON objects; a longer body, as a
// server that streams without end would send, is abandoned at this size and counts as no reply
// (status 0), so memory stays bounded. The update download is not an API call: it has its own
// client and its own, larger cap.
inline constexpr std::size_t API_REPLY_LIMIT_BYTES = std::size_t{4} << 20;

inline constexpr std::string_view TEXT_UNREACHABLE =
    "Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin.";
inline constexpr std::string_view TEXT_SERVER_ERROR = "Sunucu hatası.";

struct ApiReply {
  // 0 when no HTTP reply came (name, connection, TLS, time-out, refused redirect) or the body
  // ran past API_REPLY_LIMIT_BYTES.
  std::uint16_t status = 0;
  // The reply's one JSON value; null when the body was empty, cut short or not one JSON value.
  Json body;
};

// Never fails: every outcome is in the reply. Callers treat exactly 200 as success.
ApiReply api_post(std::string_view path, const Json& body, int timeout_s);

// The session paths' form: a JSON value for any status below 400, otherwise a Turkish text to
// show the user (the server's "hata" when it sent one).
Result<Json> api_post_json(std::string_view path, const Json& body);
Result<Json> api_post_json(std::string_view path, const Json& body, int timeout_s);

}  // namespace bz::cihaz
