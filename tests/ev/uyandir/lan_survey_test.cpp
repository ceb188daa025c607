// The LAN survey from made-up adapter lists, the cache's age rule, and the system tables the
// Linux adapter list reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ev/uyandir/lan_adapters.h"
#include "ev/uyandir/lan_survey.h"
#include "manual_clock.h"
#include "ortak/sha256.h"

namespace bz::uyandir {
namespace {

Ipv4 ip(std::string_view text) { return *parse_ipv4(text); }

// A physical Ethernet adapter on 192.168.1.37/24 behind 192.168.1.1; each case changes one thing.
AdapterInfo good(std::string name = "eth0", std::uint8_t last = 0x5e) {
  return AdapterInfo{.name = std::move(name),
                     .up = true,
                     .if_type = IF_TYPE_ETHERNET,
                     .physical_address = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, last},
                     .description = "Intel(R) Ethernet Connection I219-V",
                     .first_gateway = ip("192.168.1.1"),
                     .unicast = {{ip("192.168.1.37"), 24}}};
}

// The gateway answers with 00:11:22:33:44:55 for every adapter but those named "sessiz".
std::optional<std::vector<std::uint8_t>> answering(const AdapterInfo& adapter, Ipv4) {
  if (adapter.name.starts_with("sessiz")) return std::nullopt;
  return std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
}

std::vector<std::string> macs_of(const Json& survey) {
  std::vector<std::string> out;
  for (const Json& entry : survey) out.push_back(entry.at("mac").get<std::string>());
  return out;
}

TEST(LanSurvey, OneQualifyingAdapterGivesItsEntry) {
  const Json survey = survey_from_adapters({good()}, answering);
  ASSERT_EQ(survey.size(), 1u);
  EXPECT_EQ(survey[0].at("mac"), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(survey[0].at("yayin"), "192.168.1.255");
  EXPECT_EQ(survey[0].at("ag"), sha256_hex("bz-ag|192.168.1.0/24|00:11:22:33:44:55"));
  EXPECT_EQ(dump_json(survey[0]).substr(0, 7), "{\"ag\":\"");
}

TEST(LanSurvey, TheGatewayNamedByAddressWhenItDoesNotAnswer) {
  AdapterInfo adapter = good("sessiz0");
  adapter.unicast = {{ip("172.31.5.9"), 20}};
  adapter.first_gateway = ip("172.31.0.1");
  const Json survey = survey_from_adapters({adapter}, answering);
  ASSERT_EQ(survey.size(), 1u);
  EXPECT_EQ(survey[0].at("yayin"), "172.31.15.255");
  EXPECT_EQ(survey[0].at("ag"), sha256_hex("bz-ag|172.31.0.0/20|172.31.0.1"));
  // A gateway answer that is not six bytes long counts as no answer.
  const Json short_answer = survey_from_adapters({adapter}, [](const AdapterInfo&, Ipv4) {
    return std::vector<std::uint8_t>{1, 2, 3};
  });
  EXPECT_EQ(short_answer, survey);
}

TEST(LanSurvey, AdaptersFailingATestAreSkipped) {
  struct Case {
    const char* what;
    void (*change)(AdapterInfo&);
  };
  const std::vector<Case> cases = {
      {"down", [](AdapterInfo& a) { a.up = false; }},
      {"loopback type", [](AdapterInfo& a) { a.if_type = 24; }},
      {"five-byte address", [](AdapterInfo& a) { a.physical_address.pop_back(); }},
      {"Hyper-V", [](AdapterInfo& a) { a.description = "Hyper-V Virtual Ethernet Adapter"; }},
      {"VPN in capitals", [](AdapterInfo& a) { a.description = "Contoso VPN Client"; }},
      {"WireGuard", [](AdapterInfo& a) { a.description = "WireGuard Tunnel"; }},
      {"zero MAC", [](AdapterInfo& a) { a.physical_address.assign(6, 0); }},
      {"group MAC", [](AdapterInfo& a) { a.physical_address[0] = 0x01; }},
      {"Wi-Fi without gateway",
       [](AdapterInfo& a) {
         a.if_type = IF_TYPE_WIRELESS;
         a.first_gateway.reset();
       }},
      {"public address",
       [](AdapterInfo& a) {
         a.unicast = {{ip("203.0.113.7"), 24}};
       }},
      {"172.32.0.1",
       [](AdapterInfo& a) {
         a.unicast = {{ip("172.32.0.1"), 16}};
       }},
      {"192.169.0.1",
       [](AdapterInfo& a) {
         a.unicast = {{ip("192.169.0.1"), 16}};
       }},
      {"first private address with prefix 7",
       [](AdapterInfo& a) {
         a.unicast = {{ip("10.1.2.3"), 7}, {ip("192.168.1.37"), 24}};
       }},
  };
  for (const Case& c : cases) {
    AdapterInfo adapter = good();
    c.change(adapter);
    EXPECT_EQ(survey_from_adapters({adapter}, answering), Json::array()) << c.what;
  }
}

TEST(LanSurvey, UnusualAdaptersThatStillQualify) {
  // Wi-Fi with a gateway, an invalid UTF-8 description (counts as empty), a public address before
  // the private one, prefix 32 and a prefix above 32.
  AdapterInfo wifi = good("wlan0", 0x01);
  wifi.if_type = IF_TYPE_WIRELESS;
  wifi.description = "virtual\xff";
  wifi.unicast = {{ip("203.0.113.7"), 24}, {ip("10.20.30.40"), 32}};
  AdapterInfo wide = good("eth1", 0x02);
  wide.unicast = {{ip("10.9.8.7"), 40}};
  const Json survey = survey_from_adapters({wifi, wide}, answering);
  ASSERT_EQ(survey.size(), 2u);
  EXPECT_EQ(survey[0].at("yayin"), "10.20.30.40");
  EXPECT_EQ(survey[0].at("ag"), sha256_hex("bz-ag|10.20.30.40/32|00:11:22:33:44:55"));
  EXPECT_EQ(survey[1].at("ag"), sha256_hex("bz-ag|10.9.8.7/32|00:11:22:33:44:55"));
}

TEST(LanSurvey, NineQualifyingAdaptersGiveTheFirstEightInOrder) {
  std::vector<AdapterInfo> adapters;
  std::vector<std::string> want;
  for (std::uint8_t i = 1; i <= 9; ++i) {
    adapters.push_back(good("eth" + std::to_string(i), i));
    if (i <= 8) want.push_back("00:1a:2b:3c:4d:0" + std::to_string(i));
  }
  EXPECT_EQ(macs_of(survey_from_adapters(adapters, answering)), want);
}

TEST(LanSurvey, ACachedSurveyIsReusedForLessThanThreeHundredWholeSeconds) {
  testing::ManualClock clock;
  SurveyCache cache;
  int surveys = 0;
  const auto take = [&] {
    ++surveys;
    return surveys == 1 ? Json::array() : Json::array({Json{{"mac", "x"}}});
  };
  EXPECT_EQ(cache.get(clock, take), Json::array());  // an empty survey is kept too
  clock.advance(std::chrono::milliseconds(299999));
  EXPECT_EQ(cache.get(clock, take), Json::array());
  EXPECT_EQ(surveys, 1);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(cache.get(clock, take).size(), 1u);
  EXPECT_EQ(surveys, 2);
}

TEST(SystemTables, DefaultGatewaysFromTheRoutingTable) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth0\t00000000\t0201A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t0100000A\t0001\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlan1\t00000000\t0100000A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n";
  const auto gateways = default_gateways(table);
  ASSERT_EQ(gateways.size(), 2u);
  EXPECT_EQ(gateways[0].first, "eth0");
  EXPECT_EQ(ipv4_to_text(gateways[0].second), "192.168.1.2");  // the lower metric
  EXPECT_EQ(gateways[1].first, "wlan1");                       // wlan0's route has no gateway flag
  EXPECT_EQ(ipv4_to_text(gateways[1].second), "10.0.0.1");
}

TEST(SystemTables, GatewayMacOnlyFromACompleteEntryOfTheAdapter) {
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.1.1      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "192.168.1.1      0x1         0x2         00:11:22:33:44:55     *        eth1\n"
      "192.168.1.1      0x1         0x2         00:11:22:33:44:66     *        eth0\n";
  const auto mac = neighbour_mac(table, ip("192.168.1.1"), "eth0");
  ASSERT_TRUE(mac);
  EXPECT_EQ(*mac, (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x66}));
  EXPECT_FALSE(neighbour_mac(table, ip("192.168.1.1"), "eth2"));
  EXPECT_FALSE(neighbour_mac(table.substr(0, table.rfind("192.168")), ip("192.168.1.1"), "eth0"));
}

}  // namespace
}  // namespace bz::uyandir
