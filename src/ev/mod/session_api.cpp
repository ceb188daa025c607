#include "ev/mod/session_api.h"

#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "ev/cihaz/api_client.h"
#include "ortak/runtime.h"

namespace bz::mod {

asio::awaitable<Result<Json>> session_api_call(std::string path, Json body) {
  // The work owns its path and body: an abandoned call (a long-poll that lost its race) still
  // finishes on the pool after this frame is gone.
  auto work = [path = std::move(path), body = std::move(body)] {
    return cihaz::api_post_json(path, body);
  };
  co_return co_await run_blocking(std::move(work));
}

asio::awaitable<void> close_session_refusal(std::string session_key, bool not_answered) {
  Json body = Json::object();
  body["anahtar"] = std::move(session_key);
  body["reddet"] = true;
  if (not_answered) body["yanitsiz"] = true;
  auto call = session_api_call("/oturum/kapat", std::move(body));
  [[maybe_unused]] const Result<Json> ignored = co_await std::move(call);
}

asio::awaitable<void> close_session_end(std::string session_key, bool tanimiyorum,
                                        bool never_connected) {
  Json body = Json::object();
  body["anahtar"] = std::move(session_key);
  body["tanimiyorum"] = tanimiyorum;
  if (never_connected) body["kurulamadi"] = true;
  auto call = session_api_call("/oturum/kapat", std::move(body));
  [[maybe_unused]] const Result<Json> ignored = co_await std::move(call);
}

asio::awaitable<void> close_session_busy(std::string session_key) {
  Json body = Json::object();
  body["anahtar"] = std::move(session_key);
  body["mesgul"] = true;
  auto call = session_api_call("/oturum/kapat", std::move(body));
  [[maybe_unused]] const Result<Json> ignored = co_await std::move(call);
}

void spawn_close_session_busy(std::string session_key) {
  asio::co_spawn(runtime().io(), close_session_busy(std::move(session_key)), asio::detached);
}

}  // namespace bz::mod
