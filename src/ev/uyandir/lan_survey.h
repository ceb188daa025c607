#pragma once
// The LAN survey that every device long-poll sends as "ag": one entry {"ag", "mac", "yayin"} per
// physical adapter on a private IPv4 network with a gateway, so the server knows which enrolled
// computers share a LAN and can ask one of them to wake another. The walk over the adapters is
// platform-free; the adapter list and the gateway's MAC come from the platform (lan_adapters.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ev/uyandir/wake_order.h"
#include "ortak/clock.h"
#include "ortak/json.h"

namespace bz::uyandir {

inline constexpr unsigned IF_TYPE_ETHERNET = 6;
inline constexpr unsigned IF_TYPE_WIRELESS = 71;
inline constexpr std::size_t MAX_SURVEY_ENTRIES = 8;
inline constexpr unsigned MIN_PREFIX = 8;
inline constexpr std::chrono::seconds SURVEY_CACHE_AGE{300};

// One IPv4 address of an adapter with its on-link prefix length.
struct UnicastAddress {
  Ipv4 address = 0;
  unsigned prefix = 0;
};

// One adapter as the platform lists it.
struct AdapterInfo {
  std::string name;  // the system's name, for the gateway's neighbour lookup
  bool up = false;   // operational
  unsigned if_type = 0;
  std::vector<std::uint8_t> physical_address;
  std::string description;              // UTF-8; text that is not valid UTF-8 counts as empty
  std::optional<Ipv4> first_gateway;    // the first gateway, when it is IPv4
  std::vector<UnicastAddress> unicast;  // IPv4 addresses in the system's order
};

// The gateway's hardware address as the neighbour table knows it; nothing when unknown.
using GatewayLookup =
    std::function<std::optional<std::vector<std::uint8_t>>(const AdapterInfo&, Ipv4 gateway)>;

// True when a lower-cased description names a virtual or tunnelled adapter.
bool is_excluded_description(const std::string& description);

// The identity text of a LAN: "bz-ag|" network "/" prefix "|" gateway (its MAC text when known,
// else its dotted address).
std::string lan_identity_text(Ipv4 network, unsigned prefix, const std::string& gateway);

// The survey's entries for `adapters`, in their order, at most MAX_SURVEY_ENTRIES.
Json survey_from_adapters(const std::vector<AdapterInfo>& adapters, const GatewayLookup& gateway);

// The last survey and its time, under its own lock: a survey is reused while fewer than 300 whole
// seconds have passed. An empty survey is kept like any other.
class SurveyCache {
 public:
  // The kept list while it is young enough, else a new survey stored with the time it ended.
  Json get(const Clock& clock, const std::function<Json()>& survey);

 private:
  std::mutex mu_;
  std::optional<Instant> taken_;
  Json list_ = Json::array();
};

// The process's survey: the platform's adapters through the process-wide cache on the program
// clock. Never fails: a failed adapter list gives an empty array.
Json survey_wake_adapters();

}  // namespace bz::uyandir
