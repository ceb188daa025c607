#pragma once
// The platform's side of the LAN survey: the adapter list with addresses and gateways, and the
// gateway's hardware address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ev/uyandir/lan_survey.h"

namespace bz::uyandir {

// This computer's adapters in the system's order; nothing when the list cannot be read.
std::optional<std::vector<AdapterInfo>> list_lan_adapters();

// The gateway's hardware address from the system's neighbour table for the adapter; nothing when
// the table holds no complete entry for it.
std::optional<std::vector<std::uint8_t>> gateway_mac(const AdapterInfo& adapter, Ipv4 gateway);

}  // namespace bz::uyandir

namespace bz::uyandir {

// The system tables behind the two, readable in tests from fixed text.
// /proc/net/route: each interface's default gateway (the one of lowest metric), host order.
std::vector<std::pair<std::string, Ipv4>> default_gateways(std::string_view route_table);
// /proc/net/arp: the complete entry for `address` on the interface `device`.
std::optional<std::vector<std::uint8_t>> neighbour_mac(std::string_view arp_table, Ipv4 address,
                                                       std::string_view device);

}  // namespace bz::uyandir
