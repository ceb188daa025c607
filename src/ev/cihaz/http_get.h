#pragma once
// Plain GET requests to the support server outside its JSON API (update manifests and downloads
// under "/indir/"), on the same rules as the API client: https only, the test CA in development
// builds, redirects followed only on the server's own origin, one overall time limit, and a cap on
// the body. Blocking: asynchronous callers run it on the blocking pool.

#include <cstddef>
#include <string>

#include "ortak/result.h"

namespace bz::cihaz {

// The support server's origin ("https://<host>"), taken from the compiled API base.
std::string support_server_origin();

struct GetOptions {
  std::string user_agent = "BrisundalZuza";
  int timeout_s = 30;
  // Bytes read at most; the rest of a longer body is not read (Download::capped).
  std::size_t body_cap = std::size_t{4} << 20;
};

struct Download {
  std::string body;
  bool capped = false;  // the body went on past body_cap and holds only its first part
};

// Fails (with a short text) for an address off the support server's origin, no reply, a status
// of 400 or more, and a transfer that broke off before its end.
Result<Download> http_get(const std::string& url, const GetOptions& options);

}  // namespace bz::cihaz
