#include "ev/mod/screen_blanking.h"

#include <utility>

#include "ortak/runtime.h"

namespace bz::mod {
namespace {

using RunningFlag = std::shared_ptr<std::atomic<bool>>;

Json karart_reply(bool acik) {
  Json reply = Json::object();
  reply["acik"] = acik;
  reply["t"] = "karart";
  return reply;
}

Json karart_failure(std::string text) {
  Json reply = karart_reply(false);
  reply["hata"] = std::move(text);
  return reply;
}

void stop_window(const RunningFlag& running) {
  if (running) running->store(false);
}

}  // namespace

asio::awaitable<Json> set_screen_blanking(std::shared_ptr<SupportSession> session, bool on,
                                          std::shared_ptr<HostServices> services) {
  stop_window(std::exchange(*session->blanking_handle.lock(), nullptr));
  if (!on) {
    session->status.lock()->karartma = false;
    co_return karart_reply(false);
  }
  if (!session->status.lock()->katilimsiz) {
    co_return karart_failure(std::string(TEXT_BLANKING_ONLY_UNATTENDED));
  }

  auto running = std::make_shared<std::atomic<bool>>(true);
  auto work = [services, running] { return services->start_blanking(running); };
  const Result<void> started = co_await run_blocking(std::move(work));
  if (!started) {
    // A window thread that comes up late closes at once.
    running->store(false);
    session->status.lock()->karartma = false;
    co_return karart_failure(started.error());
  }
  // An overlapping request may have put its window in meanwhile: that one closes, this one stays.
  stop_window(std::exchange(*session->blanking_handle.lock(), running));
  session->status.lock()->karartma = true;
  co_return karart_reply(true);
}

}  // namespace bz::mod
