#include "ev/uyandir/lan_survey.h"

#include <algorithm>
#include <array>

#include "ev/uyandir/lan_adapters.h"
#include "ortak/hex.h"
#include "ortak/sha256.h"
#include "ortak/utf8.h"

namespace bz::uyandir {
namespace {

constexpr std::array<std::string_view, 10> EXCLUDED_WORDS = {
    "virtual",     "hyper-v",   "vmware",    "virtualbox", "vpn",
    "tap-windows", "wireguard", "tailscale", "zerotier",   "loopback"};

Ipv4 prefix_mask(unsigned prefix) {
  return prefix == 0 ? 0 : ~Ipv4{0} << (32 - std::min(prefix, 32u));
}

std::optional<UnicastAddress> first_private(const AdapterInfo& adapter) {
  for (const UnicastAddress& entry : adapter.unicast)
    if (is_private_ipv4(entry.address)) return entry;
  return std::nullopt;
}

bool passes(const AdapterInfo& adapter) {
  if (!adapter.up) return false;
  if (adapter.if_type != IF_TYPE_ETHERNET && adapter.if_type != IF_TYPE_WIRELESS) return false;
  if (adapter.physical_address.size() != 6) return false;
  if (is_excluded_description(adapter.description)) return false;
  const auto& mac = adapter.physical_address;
  if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) return false;
  if (mac[0] & 1) return false;
  if (!adapter.first_gateway) return false;
  const auto address = first_private(adapter);
  // Only the first private address counts: a short prefix there skips the adapter even when a
  // later address has a longer one.
  return address && std::min(address->prefix, 32u) >= MIN_PREFIX;
}

}  // namespace

bool is_excluded_description(const std::string& description) {
  if (!utf8::is_valid(description)) return false;  // counts as empty
  std::string lower = description;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return std::any_of(EXCLUDED_WORDS.begin(), EXCLUDED_WORDS.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::string lan_identity_text(Ipv4 network, unsigned prefix, const std::string& gateway) {
  return "bz-ag|" + ipv4_to_text(network) + "/" + std::to_string(prefix) + "|" + gateway;
}

Json survey_from_adapters(const std::vector<AdapterInfo>& adapters, const GatewayLookup& gateway) {
  Json entries = Json::array();
  for (const AdapterInfo& adapter : adapters) {
    if (entries.size() == MAX_SURVEY_ENTRIES) break;
    if (!passes(adapter)) continue;
    const UnicastAddress address = *first_private(adapter);
    const unsigned prefix = std::min(address.prefix, 32u);
    const Ipv4 mask = prefix_mask(prefix);
    const Ipv4 network = address.address & mask;
    const Ipv4 broadcast = address.address | ~mask;

    std::string gateway_text = ipv4_to_text(*adapter.first_gateway);
    if (gateway) {
      const auto answer = gateway(adapter, *adapter.first_gateway);
      if (answer && answer->size() == 6) {
        MacAddress mac{};
        std::copy(answer->begin(), answer->end(), mac.begin());
        gateway_text = mac_to_text(mac);
      }
    }
    MacAddress own{};
    std::copy(adapter.physical_address.begin(), adapter.physical_address.end(), own.begin());
    Json entry = Json::object();
    entry["ag"] = sha256_hex(lan_identity_text(network, prefix, gateway_text));
    entry["mac"] = mac_to_text(own);
    entry["yayin"] = ipv4_to_text(broadcast);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Json SurveyCache::get(const Clock& clock, const std::function<Json()>& survey) {
  std::lock_guard lock(mu_);
  if (taken_ &&
      std::chrono::duration_cast<std::chrono::seconds>(clock.now() - *taken_) < SURVEY_CACHE_AGE)
    return list_;
  list_ = survey();
  taken_ = clock.now();
  return list_;
}

Json survey_wake_adapters() {
  static SurveyCache cache;
  return cache.get(program_clock(), [] {
    const auto adapters = list_lan_adapters();
    return survey_from_adapters(adapters.value_or(std::vector<AdapterInfo>{}), gateway_mac);
  });
}

}  // namespace bz::uyandir
