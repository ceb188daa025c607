#include "ev/webrtc/host_addresses.h"

#include <algorithm>

namespace bz::webrtc {

std::vector<std::string> select_host_addresses(const std::vector<InterfaceAddress>& interfaces) {
  std::vector<std::string> chosen;
  std::vector<std::string> loopback;
  for (const InterfaceAddress& a : interfaces) {
    if (!a.up || a.ipv4.empty()) continue;
    auto& list = a.loopback ? loopback : chosen;
    if (std::find(list.begin(), list.end(), a.ipv4) == list.end()) list.push_back(a.ipv4);
  }
  return chosen.empty() ? loopback : chosen;
}

}  // namespace bz::webrtc
