#pragma once
// The sending half of wake-on-LAN: a wake order of the server ("uyandir" of a "/cihaz/bekle"
// reply) read into MAC addresses and broadcast destinations, and its magic packets sent as UDP
// broadcasts on port 9, three passes 200 ms apart. Every failure is silent: a bad element is
// skipped, a socket that cannot be opened or a datagram that cannot be sent is ignored.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/clock.h"
#include "ortak/json.h"

namespace bz::uyandir {

using MacAddress = std::array<std::uint8_t, 6>;
// An IPv4 address in host byte order (192.168.1.255 is 0xC0A801FF).
using Ipv4 = std::uint32_t;

inline constexpr std::size_t ORDER_ELEMENTS = 8;  // examined of "mac" and of "yayin" each
inline constexpr Ipv4 LIMITED_BROADCAST = 0xFFFFFFFF;
inline constexpr std::uint16_t WAKE_PORT = 9;
inline constexpr int WAKE_PASSES = 3;
inline constexpr std::chrono::milliseconds WAKE_PASS_PAUSE{200};
inline constexpr std::size_t MAGIC_PACKET_BYTES = 102;

// Six bytes as lower-case hexadecimal pairs joined by ":" (17 characters).
std::string mac_to_text(const MacAddress& mac);
// Dotted decimal.
std::string ipv4_to_text(Ipv4 address);
// Strict dotted decimal: four decimal parts 0-255 without leading zeros or signs.
std::optional<Ipv4> parse_ipv4(std::string_view text);
// 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool is_private_ipv4(Ipv4 address);

// A MAC text of the order: six parts split at every ":" and "-" (mixed allowed), each one or more
// hexadecimal digits after an optional "+", at most 255; not all zero and no group address.
std::optional<MacAddress> parse_mac(std::string_view text);
// The valid MACs among the first 8 elements of the order's "mac" array, in order; none when
// "mac" is missing or not an array.
std::vector<MacAddress> parse_mac_list(const Json& order);
// The private IPv4 addresses among the first 8 elements of "yayin", in order, then always
// 255.255.255.255; duplicates are kept.
std::vector<Ipv4> wake_destinations(const Json& order);

// Six 0xFF bytes, then the MAC sixteen times.
std::array<std::uint8_t, MAGIC_PACKET_BYTES> magic_packet(const MacAddress& mac);

// One open broadcast socket. A send that fails is the sender's to ignore.
class DatagramSender {
 public:
  virtual ~DatagramSender() = default;
  virtual void send_to(std::span<const std::uint8_t> datagram, Ipv4 destination,
                       std::uint16_t port) = 0;
};
// Opens the sending socket; null when it cannot be opened.
using OpenSender = std::function<std::unique_ptr<DatagramSender>()>;

// An IPv4 UDP socket on any local address and an ephemeral port with broadcasting on (a refusal
// of the broadcast option is ignored); null when no socket could be made.
std::unique_ptr<DatagramSender> open_broadcast_socket();

// Sends the order's magic packets: WAKE_PASSES passes with WAKE_PASS_PAUSE of `clock` before the
// second and the third; in each pass every MAC to every destination, in list order. An order
// without a valid MAC still opens the socket and pauses, but sends nothing.
void send_wake_packets(const Json& order, const OpenSender& open = open_broadcast_socket,
                       const Clock& clock = program_clock());

}  // namespace bz::uyandir
