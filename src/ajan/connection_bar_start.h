#pragma once
// Where the agent shows its connection bars: one thread per session that a connection request
// started, owned here and joined, never left running on its own (a thread still running while
// the process ends runs into the libraries' exit clean-up).

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ev/mod/support_session.h"

namespace bz::ajan {

// Thread-safe: the long-poll thread starts bars, the agent's main thread joins them.
class ConnectionBars final {
 public:
  // The bar thread's body; returns once its session has ended or `stop` is requested.
  using Body = std::function<void(std::stop_token stop, std::shared_ptr<mod::SupportSession>,
                                  std::string person)>;

  // The real bar (connection_bar_thread) unless a test gives its own body.
  explicit ConnectionBars(Body body = {});
  // stop()
  ~ConnectionBars();
  ConnectionBars(const ConnectionBars&) = delete;
  ConnectionBars& operator=(const ConnectionBars&) = delete;

  // Joins the bars that have ended, then starts the bar for `session` and returns at once. Called
  // by the agent's long-poll while it holds the agent's slot lock. Does nothing after stop().
  void start(const std::string& person, const std::shared_ptr<mod::SupportSession>& session);
  // Joins the bars whose sessions have ended; the others go on.
  void join_ended();
  // Tells every bar to go and joins them all; no bar starts after it.
  void stop();
  // How many bar threads have not been joined yet.
  std::size_t unjoined() const;

 private:
  struct Bar {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  Body body_;
  mutable std::mutex mutex_;
  std::vector<Bar> bars_;
  bool stopped_ = false;
};

}  // namespace bz::ajan
