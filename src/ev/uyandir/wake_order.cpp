#include "ev/uyandir/wake_order.h"

#include <algorithm>
#include <charconv>

#include "ortak/hex.h"

namespace bz::uyandir {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of a MAC text: "+"? hex+, value at most 255 (leading zeros allowed).
std::optional<std::uint8_t> mac_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : part) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string mac_to_text(const MacAddress& mac) {
  std::string text;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i) text += ':';
    text += to_hex(std::span<const std::uint8_t>(&mac[i], 1));
  }
  return text;
}

std::string ipv4_to_text(Ipv4 address) {
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
         std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 address = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view part = i < 3 ? text.substr(0, dot) : text;
    if ((i < 3 && dot == std::string_view::npos) || part.empty() || part.size() > 3 ||
        (part.size() > 1 && part.front() == '0'))
      return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value > 255)
      return std::nullopt;
    address = (address << 8) | value;
    if (i < 3) text.remove_prefix(dot + 1);
  }
  return address;
}

bool is_private_ipv4(Ipv4 address) {
  return (address >> 24) == 10 || (address >> 20) == ((172u << 4) | 1) ||
         (address >> 16) == ((192u << 8) | 168);
}

std::optional<MacAddress> parse_mac(std::string_view text) {
  MacAddress mac{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ':' && text[i] != '-') continue;
    if (count == mac.size()) return std::nullopt;
    const auto byte = mac_part(text.substr(start, i - start));
    if (!byte) return std::nullopt;
    mac[count++] = *byte;
    start = i + 1;
  }
  if (count != mac.size()) return std::nullopt;
  if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; }))
    return std::nullopt;
  if (mac[0] & 1) return std::nullopt;  // a group address wakes nothing
  return mac;
}

std::vector<MacAddress> parse_mac_list(const Json& order) {
  std::vector<MacAddress> out;
  if (!order.is_object()) return out;
  const auto it = order.find("mac");
  if (it == order.end() || !it->is_array()) return out;
  for (std::size_t i = 0; i < std::min(ORDER_ELEMENTS, it->size()); ++i) {
    const Json& element = (*it)[i];
    if (!element.is_string()) continue;
    if (auto mac = parse_mac(element.get_ref<const std::string&>())) out.push_back(*mac);
  }
  return out;
}

std::vector<Ipv4> wake_destinations(const Json& order) {
  std::vector<Ipv4> out;
  if (order.is_object()) {
    const auto it = order.find("yayin");
    if (it != order.end() && it->is_array()) {
      for (std::size_t i = 0; i < std::min(ORDER_ELEMENTS, it->size()); ++i) {
        const Json& element = (*it)[i];
        if (!element.is_string()) continue;
        const auto address = parse_ipv4(element.get_ref<const std::string&>());
        if (address && is_private_ipv4(*address)) out.push_back(*address);
      }
    }
  }
  out.push_back(LIMITED_BROADCAST);
  return out;
}

std::array<std::uint8_t, MAGIC_PACKET_BYTES> magic_packet(const MacAddress& mac) {
  std::array<std::uint8_t, MAGIC_PACKET_BYTES> packet{};
  std::fill_n(packet.begin(), 6, 0xFF);
  for (std::size_t i = 0; i < 16; ++i)
    std::copy(mac.begin(), mac.end(), packet.begin() + 6 + i * 6);
  return packet;
}

void send_wake_packets(const Json& order, const OpenSender& open, const Clock& clock) {
  const std::vector<MacAddress> macs = parse_mac_list(order);
  const std::vector<Ipv4> destinations = wake_destinations(order);
  const std::unique_ptr<DatagramSender> sender = open();
  if (!sender) return;
  for (int pass = 0; pass < WAKE_PASSES; ++pass) {
    if (pass > 0) clock.sleep_for(WAKE_PASS_PAUSE);
    for (const MacAddress& mac : macs) {
      const auto packet = magic_packet(mac);
      for (Ipv4 destination : destinations) sender->send_to(packet, destination, WAKE_PORT);
    }
  }
}

}  // namespace bz::uyandir
