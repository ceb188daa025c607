// The wake order read into MACs and destinations, and the datagrams it sends through a recording
// sender on a manual clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ev/uyandir/wake_order.h"
#include "manual_clock.h"

namespace bz::uyandir {
namespace {

struct Sent {
  std::vector<std::uint8_t> datagram;
  std::string destination;
  std::uint16_t port;
  Duration at;
};

// Records every datagram with the clock's time when it was sent.
class RecordingSender final : public DatagramSender {
 public:
  RecordingSender(std::vector<Sent>& sent, const testing::ManualClock& clock)
      : sent_(sent), clock_(clock) {}
  void send_to(std::span<const std::uint8_t> datagram, Ipv4 destination,
               std::uint16_t port) override {
    sent_.push_back(Sent{
        {datagram.begin(), datagram.end()}, ipv4_to_text(destination), port, clock_.elapsed()});
  }

 private:
  std::vector<Sent>& sent_;
  const testing::ManualClock& clock_;
};

std::vector<Sent> send(const Json& order, testing::ManualClock& clock, int* opened = nullptr) {
  std::vector<Sent> sent;
  send_wake_packets(
      order,
      [&]() -> std::unique_ptr<DatagramSender> {
        if (opened) ++*opened;
        return std::make_unique<RecordingSender>(sent, clock);
      },
      clock);
  return sent;
}

std::string mac_text(std::string_view text) {
  const auto mac = parse_mac(text);
  return mac ? mac_to_text(*mac) : "-";
}

TEST(WakeOrder, MacTextsAreReadByTheirRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"00-11-22-33-44-55", "00:11:22:33:44:55"},
      {"00:11:22:33:44:55", "00:11:22:33:44:55"},
      {"0:1:2:3:4:5", "00:01:02:03:04:05"},
      {"00:11-22:33-44:55", "00:11:22:33:44:55"},
      {"AA:bb:Cc:0d:+e:00ff", "aa:bb:cc:0d:0e:ff"},
      {"01:00:5e:00:00:01", "-"},  // group address
      {"00:00:00:00:00:00", "-"},
      {"00:11:22:33:44", "-"},
      {"00:11:22:33:44:55:66", "-"},
      {"00:11:22:33:44:zz", "-"},
      {"00::22:33:44:55", "-"},
      {"00:11:22:33:44:100", "-"},  // above 255
      {"00:11:22:33:44:+", "-"},
      {"00:11:22:33:44:55:", "-"},
      {" 00:11:22:33:44:55", "-"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(mac_text(text), want) << text;
}

TEST(WakeOrder, OnlyTheFirstEightMacElementsCount) {
  Json ten = Json::array();
  for (int i = 1; i <= 10; ++i) ten.push_back("00:11:22:33:44:0" + std::to_string(i % 10));
  EXPECT_EQ(parse_mac_list({{"mac", ten}}).size(), 8u);

  Json late = Json::array();
  for (int i = 0; i < 8; ++i) late.push_back(i % 2 ? Json(7) : Json("zz"));
  late.push_back("00:11:22:33:44:55");
  EXPECT_TRUE(parse_mac_list({{"mac", late}}).empty());
  EXPECT_TRUE(parse_mac_list({{"mac", "00:11:22:33:44:55"}}).empty());
  EXPECT_TRUE(parse_mac_list(Json::array()).empty());
}

TEST(WakeOrder, DestinationsArePrivateBroadcastsThenTheLimitedBroadcast) {
  const auto texts = [](const Json& order) {
    std::vector<std::string> out;
    for (Ipv4 address : wake_destinations(order)) out.push_back(ipv4_to_text(address));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts({{"yayin", {"192.168.1.255", "203.0.113.255", "10.0.0.255"}}}),
            (V{"192.168.1.255", "10.0.0.255", "255.255.255.255"}));
  EXPECT_EQ(texts(Json::object()), (V{"255.255.255.255"}));
  EXPECT_EQ(texts({{"yayin",
                    {"172.31.5.255", "172.32.0.255", "192.169.0.1", "172.15.255.255", "10.0.0.01",
                     "10.0.0", "10.0.0.256", "+10.0.0.1", "10.0.0.1"}}}),
            (V{"172.31.5.255", "255.255.255.255"}));  // the ninth element is not examined
  EXPECT_EQ(texts({{"yayin", {"10.1.1.255", "10.1.1.255"}}}),
            (V{"10.1.1.255", "10.1.1.255", "255.255.255.255"}));
}

TEST(WakeOrder, MagicPacketIsSixFfThenTheMacSixteenTimes) {
  const auto packet = magic_packet(*parse_mac("00:1a:2b:3c:4d:5e"));
  ASSERT_EQ(packet.size(), 102u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF);
  for (int copy = 0; copy < 16; ++copy)
    EXPECT_EQ(mac_to_text({packet[6 + copy * 6], packet[7 + copy * 6], packet[8 + copy * 6],
                           packet[9 + copy * 6], packet[10 + copy * 6], packet[11 + copy * 6]}),
              "00:1a:2b:3c:4d:5e");
}

TEST(WakeOrder, ThreePassesTwoHundredMillisecondsApartInListOrder) {
  testing::ManualClock clock;
  const Duration start = clock.elapsed();
  const auto sent = send(
      {{"mac", {"00:11:22:33:44:55", "bad", "00-aa-bb-cc-dd-ee"}}, {"yayin", {"192.168.1.255"}}},
      clock);
  ASSERT_EQ(sent.size(), 3u * 2 * 2);
  const std::vector<std::string> macs = {"00:11:22:33:44:55", "00:aa:bb:cc:dd:ee"};
  const std::vector<std::string> destinations = {"192.168.1.255", "255.255.255.255"};
  std::size_t i = 0;
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& mac : macs)
      for (const auto& destination : destinations) {
        const Sent& one = sent[i++];
        EXPECT_EQ(one.destination, destination);
        EXPECT_EQ(one.port, 9);
        EXPECT_EQ(one.at - start, pass * std::chrono::milliseconds(200));
        ASSERT_EQ(one.datagram.size(), 102u);
        EXPECT_EQ(mac_to_text({one.datagram[6], one.datagram[7], one.datagram[8], one.datagram[9],
                               one.datagram[10], one.datagram[11]}),
                  mac);
      }
  EXPECT_EQ(clock.sleeps, (std::vector<Duration>{std::chrono::milliseconds(200),
                                                 std::chrono::milliseconds(200)}));
}

TEST(WakeOrder, TwoMacsWithoutYayinMakeSixDatagrams) {
  testing::ManualClock clock;
  EXPECT_EQ(send({{"mac", {"00:11:22:33:44:55", "00:11:22:33:44:56"}}}, clock).size(), 6u);
}

TEST(WakeOrder, NoValidMacStillOpensAndPausesButSendsNothing) {
  testing::ManualClock clock;
  int opened = 0;
  EXPECT_TRUE(send({{"mac", {"01:00:5e:00:00:01"}}}, clock, &opened).empty());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(clock.sleeps.size(), 2u);
}

TEST(WakeOrder, ASocketThatCannotBeOpenedSendsNothingAndDoesNotPause) {
  testing::ManualClock clock;
  send_wake_packets(
      {{"mac", {"00:11:22:33:44:55"}}}, [] { return nullptr; }, clock);
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace bz::uyandir
