#pragma once
// The host session's calls to the support server. Each runs the blocking client on the blocking
// pool and is awaited, so a session task never blocks a thread of the run time.

#include <asio/awaitable.hpp>

#include <string>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::mod {

// api_post_json (40 s limit) on the blocking pool; its reply or its Turkish error text.
asio::awaitable<Result<Json>> session_api_call(std::string path, Json body);

// "/oturum/kapat" in its two forms; the reply and any error are ignored.
asio::awaitable<void> close_session_refusal(std::string session_key);
asio::awaitable<void> close_session_end(std::string session_key, bool tanimiyorum);

}  // namespace bz::mod
