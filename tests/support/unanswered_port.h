#pragma once
// A TCP port that takes no new connection: a listening socket whose accept queue is full and
// never drained, so the kernel drops every further SYN and a client's connect step hangs until
// its own limit. Unlike a closed port, nothing is refused.

#include <string>
#include <vector>

namespace bz::testing {

class UnansweredPort final {
 public:
  // Throws std::runtime_error when the port cannot be bound or its queue does not fill.
  explicit UnansweredPort(const std::string& address = "127.0.0.1", int port = 443);
  ~UnansweredPort();

  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

 private:
  void close_all();

  int listen_fd_ = -1;
  std::vector<int> fillers_;  // the connections that occupy the queue
};

}  // namespace bz::testing
