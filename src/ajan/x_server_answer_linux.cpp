#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "ajan/x_server_answer.h"
#include "ortak/unique_fd.h"

namespace bz::ajan {
namespace {

constexpr std::string_view AUTH_NAME = "MIT-MAGIC-COOKIE-1";

void put16(std::string& out, std::size_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void padded(std::string& out, std::string_view bytes) {
  out.append(bytes);
  out.append((4 - bytes.size() % 4) % 4, '\0');
}

// The display number of ":N" or ":N.S"; nothing for any other name.
std::optional<std::string> display_number(std::string_view display) {
  if (display.size() < 2 || display[0] != ':') return std::nullopt;
  const std::string_view number = display.substr(1, display.find('.') - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::string(number);
}

// A connected, non-blocking socket to the display, or an empty descriptor with `answer` set.
UniqueFd connect_display(const std::string& number, XServerAnswer& answer) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  answer = XServerAnswer::NO_SERVER;
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    if (path.size() + offset >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return {};
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0) return fd;
    // A full queue of connections not taken: the server is there but does not take them.
    if (errno == EAGAIN || errno == EINPROGRESS) answer = XServerAnswer::SILENT;
  }
  return {};
}

}  // namespace

std::string x_setup_request(const std::optional<std::string>& cookie) {
  const std::string_view name = cookie ? AUTH_NAME : std::string_view{};
  const std::string_view data = cookie ? std::string_view(*cookie) : std::string_view{};
  std::string request;
  request.push_back('l');  // little-endian
  request.push_back('\0');
  put16(request, 11);  // protocol 11.0
  put16(request, 0);
  put16(request, name.size());
  put16(request, data.size());
  put16(request, 0);
  padded(request, name);
  padded(request, data);
  return request;
}

XServerAnswer ask_x_server(std::string_view display, const std::optional<std::string>& cookie,
                           std::chrono::milliseconds limit) {
  const std::optional<std::string> number = display_number(display);
  if (!number) return XServerAnswer::NO_SERVER;
  XServerAnswer failed = XServerAnswer::NO_SERVER;
  const UniqueFd fd = connect_display(*number, failed);
  if (!fd.valid()) return failed;
  const std::string request = x_setup_request(cookie);
  // A few dozen bytes into an empty socket buffer: they go at once or the server is gone.
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return XServerAnswer::REFUSED;
  }
  pollfd wait{fd.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&wait, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return XServerAnswer::SILENT;
  char status = 0;
  // 1 is Success; 0 Failed and 2 Authenticate refuse; nothing (the server hung up) refuses too.
  if (::recv(fd.get(), &status, 1, 0) != 1) return XServerAnswer::REFUSED;
  return status == 1 ? XServerAnswer::ACCEPTED : XServerAnswer::REFUSED;
}

}  // namespace bz::ajan
