// The session as its data channels see it (kanal::ChannelSession).

#include <asio/experimental/awaitable_operators.hpp>

#include <utility>

#include "ev/mod/status_setters.h"
#include "ev/mod/support_session.h"

namespace bz::mod {

using namespace asio::experimental::awaitable_operators;

void SupportSession::request_stop() {
  stop_requested.store(1);
  file_access_waits_.wake_all();
  file_line_.wake_all();
}

void SupportSession::announce_end() {
  {
    // Taken once, so a thread that has just found the session running is already waiting.
    std::lock_guard lock(end_mutex_);
  }
  end_announced_.notify_all();
  file_access_waits_.wake_all();
  file_line_.wake_all();
}

bool SupportSession::wait_for_end(std::chrono::milliseconds limit) {
  std::unique_lock lock(end_mutex_);
  return end_announced_.wait_for(lock, limit,
                                 [this] { return status.lock()->asama == Stage::ended; });
}

void SupportSession::answer_file_access(bool granted) {
  {
    // The record first: whoever is woken by the answer finds the question gone.
    auto s = status.lock();
    s->gezgin_soru = false;
    s->gezgin_izinli = granted;
  }
  explorer_permission.store(granted ? EXPLORER_GRANTED : EXPLORER_REFUSED);
  file_access_waits_.wake_all();
}

Stage SupportSession::stage() { return status.lock()->asama; }

bool SupportSession::connected() { return status.lock()->asama == Stage::connected; }

bool SupportSession::over() {
  return stop_requested.load() != 0 || status.lock()->asama == Stage::ended;
}

bool SupportSession::unattended() { return status.lock()->katilimsiz; }

bool SupportSession::file_access_granted() {
  return explorer_permission.load() == EXPLORER_GRANTED;
}

asio::awaitable<bool> SupportSession::await_file_access(Duration limit, const Clock& clock) {
  // Joined before the first look, so an answer given between the look and the wait still wakes.
  const std::shared_ptr<OnePermitSignal> woken = file_access_waits_.join();
  std::uint8_t expected = EXPLORER_NOT_ASKED;
  if (explorer_permission.compare_exchange_strong(expected, EXPLORER_ASKED)) {
    status.lock()->gezgin_soru = true;
  }
  const Instant start = clock.now();
  for (;;) {
    const std::uint8_t permission = explorer_permission.load();
    if (permission == EXPLORER_GRANTED) co_return true;
    if (permission == EXPLORER_REFUSED) co_return false;
    const Duration waited = clock.now() - start;
    if (stop_requested.load() != 0 || waited >= limit) break;
    (void)co_await (woken->wait() || async_sleep(limit - waited, clock));
  }
  // Unanswered: the question is withdrawn, unless an answer came meanwhile.
  expected = EXPLORER_ASKED;
  if (explorer_permission.compare_exchange_strong(expected, EXPLORER_NOT_ASKED)) {
    status.lock()->gezgin_soru = false;
  }
  co_return false;
}

void SupportSession::explorer_activity(std::string line) {
  status.lock()->gezgin_son = std::move(line);
}

void SupportSession::file_saved(std::string name, std::string folder) {
  auto s = status.lock();
  s->dosya_klasoru = std::move(folder);
  auto& names = s->dosyalar;
  names.push_back(std::move(name));
  if (names.size() > MAX_SAVED_NAMES) {
    names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(MAX_SAVED_NAMES));
  }
}

}  // namespace bz::mod
