// The parts of the WebRTC adapter that need no running pipeline: the offer's formats, the answer
// rewrite, the ICE URLs for webrtcbin, the host addresses and the liveness watch.

#include <gtest/gtest.h>

#include <string>

#include "ev/mod/media_config.h"
#include "ev/webrtc/host_addresses.h"
#include "ev/webrtc/ice_urls.h"
#include "ev/webrtc/liveness.h"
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

TEST(AnswerRewrite, FmtpMsidAndHeaderExtensionsAreOurs) {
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
      "a=rtpmap:111 OPUS/48000/2\r\na=ssrc:22 msid:a b\r\n");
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

}  // namespace
}  // namespace bz::webrtc
