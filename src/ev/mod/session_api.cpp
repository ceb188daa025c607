#include "ev/mod/session_api.h"

#include <utility>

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

asio::awaitable<void> close_session_refusal(std::string session_key) {
  Json body = Json::object();
  body["anahtar"] = std::move(session_key);
  body["reddet"] = true;
  auto call = session_api_call("/oturum/kapat", std::move(body));
  [[maybe_unused]] const Result<Json> ignored = co_await std::move(call);
}

asio::awaitable<void> close_session_end(std::string session_key, bool tanimiyorum) {
  Json body = Json::object();
  body["anahtar"] = std::move(session_key);
  body["tanimiyorum"] = tanimiyorum;
  auto call = session_api_call("/oturum/kapat", std::move(body));
  [[maybe_unused]] const Result<Json> ignored = co_await std::move(call);
}

}  // namespace bz::mod
