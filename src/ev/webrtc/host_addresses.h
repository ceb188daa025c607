#pragma once
// The local addresses the host gathers its ICE candidates on: every IPv4 address of every
// interface that is up; loopback only when no other IPv4 address is up (a private namespace
// with nothing but loopback still connects).

#include <string>
#include <vector>

namespace bz::webrtc {

struct InterfaceAddress {
  std::string ipv4;  // dotted quad
  bool up = false;
  bool loopback = false;
};

std::vector<std::string> select_host_addresses(const std::vector<InterfaceAddress>& interfaces);

// This machine's IPv4 interface addresses (host_addresses_linux.cpp).
std::vector<InterfaceAddress> list_interface_addresses();

}  // namespace bz::webrtc
