// The wake order's broadcast socket: IPv4 UDP on any local address and an ephemeral port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ev/uyandir/wake_order.h"
#include "ortak/unique_fd.h"

namespace bz::uyandir {
namespace {

class UdpBroadcastSocket final : public DatagramSender {
 public:
  explicit UdpBroadcastSocket(UniqueFd fd) : fd_(std::move(fd)) {}

  void send_to(std::span<const std::uint8_t> datagram, Ipv4 destination,
               std::uint16_t port) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(destination);
    // A datagram that cannot go out is dropped; the next one is tried.
    (void)::sendto(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<DatagramSender> open_broadcast_socket() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return nullptr;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return nullptr;
  const int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  return std::make_unique<UdpBroadcastSocket>(std::move(fd));
}

}  // namespace bz::uyandir
