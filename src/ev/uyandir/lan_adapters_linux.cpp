// The adapter list from getifaddrs (hardware addresses, IPv4 addresses and masks, flags), the
// adapter's kind and driver from sysfs, the default gateways from the routing table and the
// gateway's MAC from the neighbour table. Linux has no adapter descriptions: the description is
// the interface's name, its driver and "virtual" for a device without hardware (veth, bridges,
// tunnels, VPNs), which keeps those out of the survey as the description words do elsewhere.
// The neighbour table is read, never asked to resolve: a gateway the computer has not talked to
// lately is named by its address.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "ev/uyandir/lan_adapters.h"
#include "ortak/text_file_linux.h"

namespace bz::uyandir {
namespace {

namespace fs = std::filesystem;

constexpr unsigned IF_TYPE_OTHER = 1;
constexpr unsigned IF_TYPE_LOOPBACK = 24;
constexpr std::size_t TABLE_LIMIT = 1 << 20;

std::optional<std::uint32_t> hex_number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string field; in >> field;) out.push_back(field);
  return out;
}

std::string sysfs_description(const std::string& name) {
  std::error_code error;
  const fs::path link = fs::path("/sys/class/net") / name;
  const fs::path device = fs::canonical(link, error);
  std::string description = name;
  if (error) return description;
  const fs::path driver = fs::read_symlink(link / "device" / "driver", error);
  if (!error) description += " " + driver.filename().string();
  if (device.string().find("/devices/virtual/") != std::string::npos) description += " virtual";
  return description;
}

bool sysfs_wireless(const std::string& name) {
  std::error_code error;
  const fs::path base = fs::path("/sys/class/net") / name;
  return fs::exists(base / "wireless", error) || fs::exists(base / "phy80211", error);
}

unsigned prefix_of(Ipv4 mask) { return static_cast<unsigned>(std::countl_one(mask)); }

}  // namespace

std::vector<std::pair<std::string, Ipv4>> default_gateways(std::string_view route_table) {
  std::map<std::string, std::pair<std::uint32_t, Ipv4>> best;  // interface -> (metric, gateway)
  std::vector<std::string> order;
  std::istringstream in{std::string(route_table)};
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto f = fields(line);
    if (f.size() < 8) continue;
    const auto destination = hex_number(f[1]);
    const auto gateway = hex_number(f[2]);
    const auto flags = hex_number(f[3]);
    const auto mask = hex_number(f[7]);
    std::uint32_t metric = 0;
    std::from_chars(f[6].data(), f[6].data() + f[6].size(), metric);
    // RTF_UP and RTF_GATEWAY on the route to everywhere.
    if (!destination || !gateway || !flags || !mask || *destination != 0 || *mask != 0 ||
        (*flags & 0x3) != 0x3)
      continue;
    // The table prints the address as the number its bytes make in memory.
    const Ipv4 address = ntohl(*gateway);
    auto [it, fresh] = best.try_emplace(f[0], metric, address);
    if (fresh)
      order.push_back(f[0]);
    else if (metric < it->second.first)
      it->second = {metric, address};
  }
  std::vector<std::pair<std::string, Ipv4>> out;
  for (const auto& name : order) out.emplace_back(name, best[name].second);
  return out;
}

std::optional<std::vector<std::uint8_t>> neighbour_mac(std::string_view arp_table, Ipv4 address,
                                                       std::string_view device) {
  std::istringstream in{std::string(arp_table)};
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto f = fields(line);
    if (f.size() < 6 || f[5] != device) continue;
    const auto ip = parse_ipv4(f[0]);
    const auto flags = hex_number(f[2].starts_with("0x") ? f[2].substr(2) : f[2]);
    if (!ip || *ip != address || !flags || !(*flags & ATF_COM)) continue;
    std::vector<std::uint8_t> mac;
    std::string_view text = f[3];
    while (!text.empty()) {
      const std::size_t colon = std::min(text.find(':'), text.size());
      const auto byte = hex_number(text.substr(0, colon));
      if (!byte || *byte > 255 || colon != 2) return std::nullopt;
      mac.push_back(static_cast<std::uint8_t>(*byte));
      text.remove_prefix(std::min(colon + 1, text.size()));
    }
    return mac;
  }
  return std::nullopt;
}

std::optional<std::vector<AdapterInfo>> list_lan_adapters() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return std::nullopt;
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);

  std::vector<AdapterInfo> adapters;
  const auto adapter = [&](const char* name) -> AdapterInfo& {
    for (AdapterInfo& known : adapters)
      if (known.name == name) return known;
    adapters.emplace_back().name = name;
    return adapters.back();
  };
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_name || !entry->ifa_addr) continue;
    AdapterInfo& info = adapter(entry->ifa_name);
    info.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
      info.physical_address.assign(link->sll_addr, link->sll_addr + length);
      info.if_type = link->sll_hatype == ARPHRD_ETHER      ? IF_TYPE_ETHERNET
                     : link->sll_hatype == ARPHRD_LOOPBACK ? IF_TYPE_LOOPBACK
                                                           : IF_TYPE_OTHER;
    } else if (entry->ifa_addr->sa_family == AF_INET && entry->ifa_netmask) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
      info.unicast.push_back(
          UnicastAddress{ntohl(address->sin_addr.s_addr), prefix_of(ntohl(mask->sin_addr.s_addr))});
    }
  }

  const auto routes = read_small_text_file("/proc/net/route", TABLE_LIMIT);
  const auto gateways = default_gateways(routes.value_or(""));
  for (AdapterInfo& info : adapters) {
    if (info.if_type == IF_TYPE_ETHERNET && sysfs_wireless(info.name))
      info.if_type = IF_TYPE_WIRELESS;
    info.description = sysfs_description(info.name);
    for (const auto& [name, gateway] : gateways)
      if (name == info.name) info.first_gateway = gateway;
  }
  return adapters;
}

std::optional<std::vector<std::uint8_t>> gateway_mac(const AdapterInfo& adapter, Ipv4 gateway) {
  const auto table = read_small_text_file("/proc/net/arp", TABLE_LIMIT);
  if (!table) return std::nullopt;
  return neighbour_mac(*table, gateway, adapter.name);
}

}  // namespace bz::uyandir
