#include "offer_attempt.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <memory>
#include <utility>

#include "ev/mod/media_config.h"
#include "ortak/runtime.h"

namespace bz::webrtc::testing {
namespace {

// Chromium's offer for our video, audio and data channels.
const char* OFFER =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 108\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
    "a=fingerprint:sha-256 "
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:"
    "FF\r\na=setup:actpass\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=recvonly\r\na=rtcp-mux\r\na=rtpmap:108 H264/90000\r\na=rtcp-fb:108 nack pli\r\n"
    "a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n"
    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
    "a=fingerprint:sha-256 "
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:"
    "FF\r\na=setup:actpass\r\n"
    "a=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\n"
    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
    "a=fingerprint:sha-256 "
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:"
    "FF\r\na=setup:actpass\r\na=sctp-port:5000\r\n";

struct NoEvents final : mod::PeerEvents {
  void on_gathering_state(mod::GatheringState) override {}
  void on_connection_state(mod::PeerState) override {}
  void on_data_channel(std::shared_ptr<mod::DataChannel>) override {}
  void on_remote_track(std::shared_ptr<mod::RemoteTrack>) override {}
};

asio::awaitable<std::string> one_attempt(GstPeerConnectionFactory& factory) {
  auto created = factory.create({}, std::make_shared<NoEvents>());
  if (!created.ok()) co_return "create: " + created.error();
  auto connection = std::move(created.value());
  if (!connection->add_track(mod::video_track_spec(1111)).ok()) co_return "video track";
  if (!connection->add_track(mod::audio_track_spec(2222)).ok()) co_return "audio track";
  // Every awaited call is made apart from its co_await (GCC 12 destroys temporaries made inside
  // a co_await expression twice).
  mod::SessionDescription offer{"offer", OFFER};
  auto applying = connection->set_remote_description(std::move(offer));
  if (auto r = co_await std::move(applying); !r.ok()) co_return "offer: " + r.error();
  auto answering = connection->create_answer();
  auto answer = co_await std::move(answering);
  if (!answer.ok()) co_return "answer: " + answer.error();
  auto setting = connection->set_local_description(std::move(answer.value()));
  if (auto r = co_await std::move(setting); !r.ok()) co_return "local: " + r.error();
  auto closing = connection->close();
  co_await std::move(closing);
  co_return std::string();
}

}  // namespace

std::string run_attempt(GstPeerConnectionFactory& factory) {
  return asio::co_spawn(runtime().executor(), one_attempt(factory), asio::use_future).get();
}

}  // namespace bz::webrtc::testing
