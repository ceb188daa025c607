// Wake-on-LAN on a real network: inside a private network namespace (scripts/in-netns.sh) the
// test makes a veth pair, gives one end an address on 192.168.77.0/24 with a gateway, and
// captures on the other end what the program sends. Nothing here reaches the machine's network.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ev/cihaz/local_server.h"
#include "ev/uyandir/lan_adapters.h"
#include "ev/uyandir/wake_on_lan.h"
#include "ortak/sha256.h"
#include "ortak/tool_process.h"
#include "ortak/unique_fd.h"

namespace bz::uyandir {
namespace {

constexpr const char* NEAR_END = "wol0";
constexpr const char* FAR_END = "wol1";
constexpr const char* GATEWAY_MAC = "00:11:22:33:44:55";

// One UDP datagram seen on the far end.
struct Captured {
  std::string destination;
  std::uint16_t port = 0;
  bool ethernet_broadcast = false;
  std::vector<std::uint8_t> payload;
};

bool ip(const std::vector<std::string>& args) { return run_tool("ip", args).ok; }

bool only_loopback() {
  const auto adapters = list_lan_adapters();
  if (!adapters) return false;
  for (const AdapterInfo& adapter : *adapters)
    if (adapter.name != "lo") return false;
  return true;
}

class WakeVeth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* in_netns = std::getenv("BZ_IN_NETNS");
    // Never on the machine's own network: only in a fresh namespace that has nothing but lo.
    ready_ = in_netns && std::string(in_netns) == "1" && only_loopback();
    if (!ready_) return;
    // sysfs shows the network devices of the namespace that mounts it: a private mount of it
    // lets the adapter list see the veth pair's kind. Without it the descriptions are bare names.
    own_sysfs_ = ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
    ready_ = ip({"link", "add", NEAR_END, "type", "veth", "peer", "name", FAR_END}) &&
             ip({"addr", "add", "192.168.77.1/24", "dev", NEAR_END}) &&
             ip({"link", "set", NEAR_END, "up"}) && ip({"link", "set", FAR_END, "up"}) &&
             ip({"route", "add", "default", "via", "192.168.77.254", "dev", NEAR_END}) &&
             ip({"neigh", "replace", "192.168.77.254", "lladdr", GATEWAY_MAC, "dev", NEAR_END,
                 "nud", "permanent"});
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "needs a fresh private network namespace (scripts/in-netns.sh) where "
                           "a veth pair can be made";
  }

  // A packet socket on the far end that keeps the IPv4 frames arriving there.
  static UniqueFd capture() {
    UniqueFd fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP)));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(::if_nametoindex(FAR_END));
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
      return UniqueFd();
    return fd;
  }

  // The UDP datagrams of the frames read within `limit`, stopping at `wanted`; then whatever
  // else arrives while the socket stays quiet for a moment.
  static std::vector<Captured> read_datagrams(int fd, std::size_t wanted,
                                              std::chrono::milliseconds limit) {
    std::vector<Captured> out;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      const int wait =
          out.size() >= wanted ? 100 : static_cast<int>(std::max<long>(left.count(), 0));
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0) return out;
      std::uint8_t frame[2048];
      sockaddr_ll from{};
      socklen_t from_size = sizeof from;
      const ssize_t n =
          ::recvfrom(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 14 + 20 + 8 || from.sll_pkttype == PACKET_OUTGOING) continue;
      const std::uint8_t* ip_header = frame + 14;
      const std::size_t ip_length = (ip_header[0] & 0x0F) * 4u;
      if (ip_header[9] != IPPROTO_UDP || static_cast<std::size_t>(n) < 14 + ip_length + 8) continue;
      const std::uint8_t* udp = ip_header + ip_length;
      Captured one;
      one.ethernet_broadcast =
          std::all_of(frame, frame + 6, [](std::uint8_t b) { return b == 0xFF; });
      one.destination = ipv4_to_text((Ipv4{ip_header[16]} << 24) | (ip_header[17] << 16) |
                                     (ip_header[18] << 8) | ip_header[19]);
      one.port = static_cast<std::uint16_t>((udp[2] << 8) | udp[3]);
      const std::size_t udp_length = static_cast<std::size_t>((udp[4] << 8) | udp[5]);
      const std::uint8_t* payload = udp + 8;
      const std::size_t available = static_cast<std::size_t>(frame + n - payload);
      one.payload.assign(payload, payload + std::min(available, udp_length - 8));
      out.push_back(std::move(one));
    }
  }

  // The MAC a magic packet wakes, or "?" when the payload is no magic packet.
  static std::string packet_mac(const Captured& one) {
    if (one.payload.size() != MAGIC_PACKET_BYTES) return "?";
    const MacAddress mac = {one.payload[6], one.payload[7],  one.payload[8],
                            one.payload[9], one.payload[10], one.payload[11]};
    const auto packet = magic_packet(mac);
    return std::equal(packet.begin(), packet.end(), one.payload.begin()) ? mac_to_text(mac) : "?";
  }

  static inline bool ready_ = false;
  static inline bool own_sysfs_ = false;
};

TEST_F(WakeVeth, TheAdapterListAndTheNeighbourTableDescribeTheNearEnd) {
  const auto adapters = list_lan_adapters();
  ASSERT_TRUE(adapters);
  const auto near = std::find_if(adapters->begin(), adapters->end(),
                                 [](const AdapterInfo& a) { return a.name == NEAR_END; });
  ASSERT_NE(near, adapters->end());
  EXPECT_TRUE(near->up);
  EXPECT_EQ(near->if_type, IF_TYPE_ETHERNET);
  ASSERT_EQ(near->physical_address.size(), 6u);
  ASSERT_EQ(near->unicast.size(), 1u);
  EXPECT_EQ(ipv4_to_text(near->unicast[0].address), "192.168.77.1");
  EXPECT_EQ(near->unicast[0].prefix, 24u);
  ASSERT_TRUE(near->first_gateway);
  EXPECT_EQ(ipv4_to_text(*near->first_gateway), "192.168.77.254");
  const auto gateway = gateway_mac(*near, *near->first_gateway);
  ASSERT_TRUE(gateway);
  EXPECT_EQ(*gateway, (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));

  // A veth end is no physical adapter, so the survey leaves it out; with that one test set
  // aside, the rest of the road gives the entry this LAN should have.
  if (!own_sysfs_) std::cerr << "no private sysfs here: the adapter's kind is not checked\n";
  if (own_sysfs_) {
    EXPECT_NE(near->description.find("virtual"), std::string::npos) << near->description;
    EXPECT_EQ(survey_wake_adapters(), Json::array());
  }
  AdapterInfo physical = *near;
  physical.description = "Ethernet";
  const Json survey = survey_from_adapters({physical}, gateway_mac);
  ASSERT_EQ(survey.size(), 1u);
  EXPECT_EQ(survey[0].at("yayin"), "192.168.77.255");
  EXPECT_EQ(survey[0].at("ag"), sha256_hex("bz-ag|192.168.77.0/24|00:11:22:33:44:55"));
}

TEST_F(WakeVeth, AWakeOrdersPacketsArriveOnTheFarEnd) {
  const UniqueFd fd = capture();
  ASSERT_TRUE(fd.valid());
  const Json order = {{"mac", {"00:1a:2b:3c:4d:5e", "zz", "00-aa-bb-cc-dd-ee"}},
                      {"yayin", {"192.168.77.255", "203.0.113.255"}},
                      {"baska", true}};
  wake_on_lan_thread(order);

  const auto seen = read_datagrams(fd.get(), 12, std::chrono::seconds(5));
  ASSERT_EQ(seen.size(), 12u);
  std::size_t i = 0;
  for (int pass = 0; pass < 3; ++pass)
    for (const char* mac : {"00:1a:2b:3c:4d:5e", "00:aa:bb:cc:dd:ee"})
      for (const char* destination : {"192.168.77.255", "255.255.255.255"}) {
        const Captured& one = seen[i++];
        EXPECT_EQ(one.destination, destination);
        EXPECT_EQ(one.port, 9);
        EXPECT_TRUE(one.ethernet_broadcast);
        EXPECT_EQ(one.payload.size(), 102u);
        EXPECT_EQ(packet_mac(one), mac);
      }
}

// The whole order's road but the long-poll itself: this computer reports its LAN to the support
// server, the technician asks to wake a sleeping computer last seen on the same LAN, and the order
// the server hands this computer makes the sleeping computer's packets arrive on the far end.
TEST_F(WakeVeth, TheServersWakeOrderSendsTheSleepingComputersPackets) {
  cihaz::LocalServer local;
  const std::string token = local.sign_in("ayse@ornek.test");
  std::vector<std::string> ids;
  for (const char* name : {"Uyuyan", "Bu bilgisayar"}) {
    const auto enrolled =
        local.post("/cihaz/kaydol", {{"jeton", local.enrolment_token(token)}, {"ad", name}});
    ASSERT_EQ(enrolled.status, 200) << enrolled.body;
    ids.push_back(json_text(enrolled.body, "kimlik"));
  }
  // Seen as a physical adapter, the near end is this computer's one LAN adapter.
  auto adapters = list_lan_adapters();
  ASSERT_TRUE(adapters);
  std::erase_if(*adapters, [](const AdapterInfo& a) { return a.name != NEAR_END; });
  ASSERT_EQ(adapters->size(), 1u);
  adapters->front().description = "Ethernet";
  const Json own = survey_from_adapters(*adapters, gateway_mac);
  ASSERT_EQ(own.size(), 1u);
  local.server().note_device_survey(
      ids[0],
      Json::array(
          {{{"ag", own[0].at("ag")}, {"mac", "00:1a:2b:3c:4d:5e"}, {"yayin", "192.168.77.255"}}}));
  local.server().note_device_survey(ids[1], own);

  const auto woken = local.post("/bilgisayarlarim/uyandir", {{"kimlik", ids[0]}}, token);
  ASSERT_EQ(woken.status, 200) << woken.body;
  EXPECT_EQ(woken.body, (Json{{"yardimci", {"Bu bilgisayar"}}}));
  const auto order = local.server().take_wake_order(ids[1]);
  ASSERT_TRUE(order);

  const UniqueFd fd = capture();
  ASSERT_TRUE(fd.valid());
  wake_on_lan_thread(*order);
  const auto seen = read_datagrams(fd.get(), 6, std::chrono::seconds(5));
  ASSERT_EQ(seen.size(), 6u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].destination, i % 2 ? "255.255.255.255" : "192.168.77.255");
    EXPECT_EQ(seen[i].port, 9);
    EXPECT_EQ(seen[i].payload.size(), 102u);
    EXPECT_EQ(packet_mac(seen[i]), "00:1a:2b:3c:4d:5e");
  }
}

}  // namespace
}  // namespace bz::uyandir
