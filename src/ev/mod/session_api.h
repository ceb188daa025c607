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

// "/oturum/kapat" in its two forms; the reply and any error are ignored. A refusal because nobody
// answered in time also says "yanitsiz", so the technician is not told that a person refused;
// "reddet" stays, so the session still ends as refused where "yanitsiz" is not known.
asio::awaitable<void> close_session_refusal(std::string session_key, bool not_answered = false);
// `never_connected`: no attempt of the session ever reached the technician (no network path
// between the two computers); it adds "kurulamadi": true, so the technician and the history
// name that instead of a close by the person here. A server that does not know the key ignores
// it and records an ordinary end.
asio::awaitable<void> close_session_end(std::string session_key, bool tanimiyorum,
                                        bool never_connected = false);

// "/oturum/kapat" {"anahtar", "mesgul": true} for a connection request this computer cannot take
// because another session runs, so the technician learns it at once instead of waiting.
asio::awaitable<void> close_session_busy(std::string session_key);
// The same, started on the run time without waiting for it.
void spawn_close_session_busy(std::string session_key);

}  // namespace bz::mod
