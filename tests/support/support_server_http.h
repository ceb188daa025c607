#pragma once
// Puts a SupportServer on an httplib server: every POST under "/api" goes to
// SupportServer::handle with the rest of the path, and every reply, the library's own errors
// included, is a JSON object.

#include <httplib.h>

#include "support/support_server.h"

namespace bz::testing {

// `server` must outlive `http`'s serving.
void mount_support_server(httplib::Server& http, SupportServer& server);

}  // namespace bz::testing
