#include "ajan/connection_bar_start.h"

#include <atomic>
#include <system_error>
#include <utility>

#include "ajan/connection_bar.h"
#include "ortak/fatal.h"

namespace bz::ajan {

ConnectionBars::ConnectionBars(Body body) : body_(std::move(body)) {
  if (!body_) body_ = connection_bar_thread;
}

ConnectionBars::~ConnectionBars() { stop(); }

void ConnectionBars::start(const std::string& person,
                           const std::shared_ptr<mod::SupportSession>& session) {
  join_ended();
  const std::lock_guard lock(mutex_);
  if (stopped_) return;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    bars_.push_back(Bar{std::jthread([body = body_, ended, session, person](std::stop_token stop) {
                          body(std::move(stop), session, person);
                          ended->store(true);
                        }),
                        ended});
  } catch (const std::system_error& e) {
    // The connection must not go on without the person at the computer seeing it.
    fatal(std::string("Bağlantı çubuğu iş parçacığı başlatılamadı: ") + e.what());
  }
}

void ConnectionBars::join_ended() {
  std::vector<Bar> ended;
  {
    const std::lock_guard lock(mutex_);
    for (auto it = bars_.begin(); it != bars_.end();) {
      if (it->ended->load()) {
        ended.push_back(std::move(*it));
        it = bars_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock; each of these has left its body, so the joins (in the destructors) are quick.
}

void ConnectionBars::stop() {
  std::vector<Bar> all;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    all.swap(bars_);
  }
  for (Bar& bar : all) bar.thread.request_stop();
  // The jthreads' destructors join.
}

std::size_t ConnectionBars::unjoined() const {
  const std::lock_guard lock(mutex_);
  return bars_.size();
}

}  // namespace bz::ajan
