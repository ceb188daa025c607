#pragma once
// Puts a SupportServer on an httplib server: every GET and POST under "/api" goes to
// SupportServer::handle with the rest of the path, and every reply, the library's own errors
// included, is a JSON object.
//
// The application's pages are served from their own origin ("bzapp://localhost") and call the
// API across origins: the replies allow that origin (CORS, preflight included) and no other.

#include <httplib.h>

#include <string_view>

#include "support/support_server.h"

namespace bz::testing {

// The origin of the windowed application's embedded pages.
inline constexpr std::string_view APP_PAGES_ORIGIN = "bzapp://localhost";

// `server` must outlive `http`'s serving.
void mount_support_server(httplib::Server& http, SupportServer& server);

}  // namespace bz::testing
