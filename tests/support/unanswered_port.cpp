#include "support/unanswered_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bz::testing {
namespace {

// Over loopback an answered SYN completes the handshake at once; one left unanswered this long
// was dropped because the queue is full.
constexpr int ANSWER_LIMIT_MS = 1000;
constexpr int MAX_FILLERS = 16;

sockaddr_in socket_address(const std::string& address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  return sa;
}

const sockaddr* as_sockaddr(const sockaddr_in& sa) {
  return reinterpret_cast<const sockaddr*>(&sa);
}

}  // namespace

UnansweredPort::UnansweredPort(const std::string& address, int port) {
  const sockaddr_in sa = socket_address(address, port);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Backlog 0: the kernel queues a single finished handshake and drops SYNs beyond it.
  if (listen_fd_ < 0 || ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listen_fd_, as_sockaddr(sa), sizeof sa) != 0 || ::listen(listen_fd_, 0) != 0) {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  }
  // Connect until one connection gets no answer: from then on the queue stays full.
  while (static_cast<int>(fillers_.size()) < MAX_FILLERS) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    fillers_.push_back(fd);
    if (::connect(fd, as_sockaddr(sa), sizeof sa) != 0 && errno != EINPROGRESS) break;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, ANSWER_LIMIT_MS) == 0) return;  // unanswered: full
  }
  close_all();
  throw std::runtime_error("the accept queue of " + address + ":" + std::to_string(port) +
                           " did not fill");
}

UnansweredPort::~UnansweredPort() { close_all(); }

void UnansweredPort::close_all() {
  for (const int fd : fillers_) ::close(fd);
  fillers_.clear();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

}  // namespace bz::testing
