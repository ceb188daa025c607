// The parts of the WebRTC adapter that need no running pipeline: the offer's formats, the answer
// rewrite, the ICE URLs for webrtcbin, the host addresses, the liveness watch and the count of
// what the peer acknowledged on the SCTP association.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ev/mod/media_config.h"
#include "ev/webrtc/host_addresses.h"
#include "ev/webrtc/ice_urls.h"
#include "ev/webrtc/liveness.h"
#include "ev/webrtc/sctp_flight.h"
#include "ev/webrtc/sdp_formats.h"

namespace bz::webrtc {
namespace {

using namespace std::chrono_literals;

// The shape of Chromium's offer: H.264 42e01f packetization-mode 1 is 108, its 102 is the
// packetization-mode 0 variant of another profile.
const char* CHROMIUM_OFFER =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 102 103 108 109\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=recvonly\r\na=rtcp-mux\r\n"
    "a=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"
    "a=rtpmap:96 VP8/90000\r\na=rtpmap:102 H264/90000\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f\r\n"
    "a=rtpmap:103 rtx/90000\r\na=fmtp:103 apt=102\r\na=rtpmap:108 H264/90000\r\n"
    "a=rtcp-fb:108 nack\r\na=rtcp-fb:108 nack pli\r\na=rtcp-fb:108 transport-cc\r\n"
    "a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "a=rtpmap:109 rtx/90000\r\na=fmtp:109 apt=108\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n"
    "a=extmap:14 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=sendrecv\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\n";

struct Sdp {
  explicit Sdp(const std::string& text) { gst_sdp_message_new_from_text(text.c_str(), &message); }
  ~Sdp() { gst_sdp_message_free(message); }
  std::string text() const {
    gchar* t = gst_sdp_message_as_text(message);
    std::string out = t;
    g_free(t);
    return out;
  }
  GstSDPMessage* message = nullptr;
};

TEST(OfferFormats, PayloadTypesAndExtensionIdsComeFromTheOffer) {
  Sdp offer(CHROMIUM_OFFER);
  const OfferFormats f = read_offer_formats(*offer.message);
  EXPECT_EQ(f.video_payload_type, 108);
  EXPECT_EQ(f.audio_payload_type, 111);
  EXPECT_EQ(f.video_twcc_id, 3);
  EXPECT_EQ(f.audio_twcc_id, 14);
  EXPECT_EQ(f.video_playout_delay_id, 6);
}

TEST(OfferFormats, WithoutTheExactProfileAnotherConstrainedBaselineIsTaken) {
  std::string text = CHROMIUM_OFFER;
  text.replace(text.find("profile-level-id=42e01f"), 23, "profile-level-id=42001F");
  Sdp offer(text);
  EXPECT_EQ(read_offer_formats(*offer.message).video_payload_type, 108);
  Sdp no_h264(
      "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\n");
  EXPECT_FALSE(read_offer_formats(*no_h264.message).video_payload_type);
  EXPECT_FALSE(read_offer_formats(*no_h264.message).audio_payload_type);
}

TEST(AnswerRewrite, FmtpPtimeMsidAndHeaderExtensionsAreOurs) {
  // webrtcbin's answer: profile-level-id lost, tracks named after its transceivers.
  Sdp answer(
      "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 108 109\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux\r\n"
      "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n"
      "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
      "a=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"
      "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
      "a=rtpmap:108 H264/90000\r\na=fmtp:108 packetization-mode=1\r\n"
      "a=ssrc:11 msid:webrtctransceiver0 webrtctransceiver0\r\na=msid:x y\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=sendrecv\r\n"
      "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
      "a=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"
      "a=rtpmap:111 OPUS/48000/2\r\na=ptime:20\r\na=ssrc:22 msid:a b\r\n");
  const auto video = mod::video_track_spec(11);
  const auto audio = mod::audio_track_spec(22);
  rewrite_answer(*answer.message, {&video, &audio, 108, 111});
  const std::string text = answer.text();
  EXPECT_NE(text.find("a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;"
                      "profile-level-id=42e01f\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("a=fmtp:111 minptime=10;useinbandfec=1;stereo=1;usedtx=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=ssrc:11 msid:brisundal-ekran-iz brisundal-ekran\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=msid:brisundal-ekran-iz brisundal-ekran\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=msid:brisundal-ses-iz brisundal-ses\r\n"), std::string::npos);
  EXPECT_EQ(text.find("a=msid:x y"), std::string::npos);
  EXPECT_EQ(text.find("toffset"), std::string::npos);
  EXPECT_NE(text.find("a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=rtpmap:108"),
            std::string::npos);
  // Audio keeps only TWCC among the header extensions; flags keep their form.
  EXPECT_EQ(text.find("m=audio"), text.rfind("m=audio"));
  EXPECT_EQ(text.substr(text.find("m=audio")).find("sdes:mid"), std::string::npos);
  // The picture asks for no playout delay; the sound does not.
  EXPECT_NE(text.find("a=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.find("m=audio")).find("playout-delay"), std::string::npos);
  EXPECT_NE(text.find("a=rtcp-mux\r\n"), std::string::npos);
  // The technician's microphone is asked for 60 ms packets, once, and the picture for none.
  const std::string audio_part = text.substr(text.find("m=audio"));
  EXPECT_NE(audio_part.find("a=ptime:60\r\n"), std::string::npos);
  EXPECT_EQ(audio_part.find("a=ptime:"), audio_part.rfind("a=ptime:"));
  EXPECT_EQ(text.find("a=ptime:"), text.find("m=audio") + audio_part.find("a=ptime:"));
}

TEST(IceUrls, StunAndEveryTurnServerInWebrtcbinFormWithEscapedCredentials) {
  const auto ice = map_ice_servers({
      {{"stun:stun.example:3478", "stun:ikinci.example:3478"}, "", ""},
      {{"turn:10.0.0.1:3478?transport=udp", "turns:tek.example:443?transport=tcp"},
       "ad@soyad",
       "p:ss/w rd"},
      {{"turn:x.example@evil.example:3478", "turn:host/yol", "http://x", "turn:h?transport=sctp"},
       "u",
       "p"},
  });
  EXPECT_EQ(ice.stun_server, "stun://stun.example:3478");
  EXPECT_EQ(ice.turn_servers,
            (std::vector<std::string>{
                "turn://ad%40soyad:p%3Ass%2Fw%20rd@10.0.0.1:3478?transport=udp",
                "turns://ad%40soyad:p%3Ass%2Fw%20rd@tek.example:443?transport=tcp"}));
  // The second STUN server (webrtcbin takes one) and every malformed URL are left out.
  EXPECT_EQ(ice.ignored.size(), 5u);
}

TEST(HostAddresses, EveryUpIpv4AddressAndLoopbackOnlyWhenThereIsNoOther) {
  EXPECT_EQ(select_host_addresses({{"127.0.0.1", true, true},
                                   {"192.168.1.5", true, false},
                                   {"10.1.1.1", false, false},
                                   {"172.16.0.2", true, false}}),
            (std::vector<std::string>{"192.168.1.5", "172.16.0.2"}));
  EXPECT_EQ(select_host_addresses({{"127.0.0.1", true, true}, {"10.1.1.1", false, false}}),
            std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(select_host_addresses({}).empty());
}

TEST(Liveness, SilenceAfterConnectingIsADisconnectAndTrafficReconnects) {
  LivenessWatch watch;
  const Instant t0{};
  EXPECT_FALSE(watch.check(t0 + 60s, t0));  // not connected: nothing to say
  watch.stack_state(mod::PeerState::CONNECTED, t0);
  EXPECT_FALSE(watch.check(t0 + 5s, t0));  // 5 s of silence is still alive
  EXPECT_EQ(watch.check(t0 + 5s + 1ms, t0), mod::PeerState::DISCONNECTED);
  EXPECT_FALSE(watch.check(t0 + 8s, t0));  // told once
  EXPECT_EQ(watch.check(t0 + 9s, t0 + 8500ms), mod::PeerState::CONNECTED);
  watch.stack_state(mod::PeerState::FAILED, t0 + 10s);
  EXPECT_FALSE(watch.check(t0 + 30s, t0 + 9s));
}

// The moment the technician's page shows its red dot: nothing from the peer for 2 s. Told once
// per silence, and again after traffic came back; never while not connected.
TEST(Liveness, TwoSecondsWithoutTrafficIsAQuietLinkOncePerSilence) {
  LivenessWatch watch;
  const Instant t0{};
  EXPECT_FALSE(watch.went_quiet(t0 + 60s, t0));
  watch.stack_state(mod::PeerState::CONNECTED, t0 + 1s);
  EXPECT_FALSE(watch.went_quiet(t0 + 3s, t0));  // counted from the connection, not the packet
  EXPECT_TRUE(watch.went_quiet(t0 + 3s + 1ms, t0));
  EXPECT_FALSE(watch.went_quiet(t0 + 4s, t0));           // told once
  EXPECT_FALSE(watch.went_quiet(t0 + 5s, t0 + 4500ms));  // traffic again
  EXPECT_TRUE(watch.went_quiet(t0 + 6500ms + 1ms, t0 + 4500ms));
  watch.stack_state(mod::PeerState::CLOSED, t0 + 7s);
  EXPECT_FALSE(watch.went_quiet(t0 + 30s, t0 + 4500ms));
}

// SCTP packets as the association writes them: the common header, then chunks padded to four
// bytes.
struct Packet {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(12, 0);

  Packet& chunk(std::uint8_t type, std::vector<std::uint8_t> body) {
    const std::size_t length = 4 + body.size();
    bytes.insert(bytes.end(), {type, 0, static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length & 0xff)});
    bytes.insert(bytes.end(), body.begin(), body.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return *this;
  }
  static void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.insert(b.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  // A DATA chunk (I-DATA with `interleaved`) of `payload` bytes.
  Packet& data(std::uint32_t tsn, std::uint16_t stream, std::size_t payload, bool interleaved = false) {
    std::vector<std::uint8_t> body;
    put32(body, tsn);
    body.insert(body.end(), {static_cast<std::uint8_t>(stream >> 8),
                             static_cast<std::uint8_t>(stream & 0xff), 0, 0});
    put32(body, 51);  // PPID (DATA) or message id (I-DATA)
    if (interleaved) put32(body, 0);
    body.resize(body.size() + payload, 0x61);
    return chunk(interleaved ? 64 : 0, std::move(body));
  }
  Packet& sack(std::uint32_t cumulative) {
    std::vector<std::uint8_t> body;
    put32(body, cumulative);
    put32(body, 1 << 20);  // a_rwnd
    put32(body, 0);        // no gap blocks, no duplicates
    return chunk(3, std::move(body));
  }
};

TEST(SctpFlight, CountsWhatThePeerAcknowledgedPerStream) {
  SctpFlight flight;
  EXPECT_FALSE(flight.acknowledging());
  // Two DATA chunks bundled in one packet, a third on another stream, one I-DATA.
  flight.outgoing(Packet().data(100, 1, 1000).data(101, 1, 1000).bytes);
  flight.outgoing(Packet().data(102, 3, 77).bytes);
  flight.outgoing(Packet().data(103, 1, 500, true).bytes);
  EXPECT_EQ(flight.in_flight(), 2577u);
  // A retransmission of 101 is not counted again.
  flight.outgoing(Packet().data(101, 1, 1000).bytes);
  EXPECT_EQ(flight.in_flight(), 2577u);

  flight.incoming(Packet().sack(101).bytes);
  EXPECT_TRUE(flight.acknowledging());
  EXPECT_EQ(flight.acknowledged(1), 2000u);
  EXPECT_EQ(flight.acknowledged(3), 0u);
  EXPECT_EQ(flight.in_flight(), 577u);
  // An old SACK arriving late takes nothing back.
  flight.incoming(Packet().sack(100).bytes);
  EXPECT_EQ(flight.acknowledged(1), 2000u);
  flight.incoming(Packet().sack(103).bytes);
  EXPECT_EQ(flight.acknowledged(1), 2500u);
  EXPECT_EQ(flight.acknowledged(3), 77u);
  EXPECT_EQ(flight.in_flight(), 0u);
}

TEST(SctpFlight, FollowsTsnsAcrossTheirWrapAndIgnoresBrokenPackets) {
  SctpFlight flight;
  flight.outgoing(Packet().data(0xfffffffe, 1, 10).data(0xffffffff, 1, 10).bytes);
  flight.outgoing(Packet().data(0, 1, 10).data(1, 1, 10).bytes);
  EXPECT_EQ(flight.in_flight(), 40u);
  flight.incoming(Packet().sack(0).bytes);
  EXPECT_EQ(flight.acknowledged(1), 30u);

  // A chunk whose length runs past the packet, a packet shorter than its header, and a DATA
  // chunk too short for its own header are all left uncounted.
  Packet broken = Packet().data(2, 1, 10);
  broken.bytes[14] = 0x7f;
  flight.outgoing(broken.bytes);
  flight.outgoing(std::vector<std::uint8_t>(5, 0));
  flight.outgoing(Packet().chunk(0, {0, 0, 0, 3}).bytes);
  EXPECT_EQ(flight.in_flight(), 10u);
  flight.incoming(Packet().sack(5).bytes);
  EXPECT_EQ(flight.acknowledged(1), 40u);
  EXPECT_EQ(flight.in_flight(), 0u);
}

}  // namespace
}  // namespace bz::webrtc
