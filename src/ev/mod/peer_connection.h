#pragma once
// The WebRTC stack as the host session sees it: a peer connection that answers the technician's
// offer, sample tracks that packetize whole encoded frames, the data channels the technician
// opens (each with a stream of events) and the technician's remote tracks. The session logic is
// written against these interfaces only; src/ev/webrtc adapts GStreamer's webrtcbin to them and
// the tests use in-memory fakes.
//
// Threads: every operation may be called from any thread of the run time. Nothing here blocks:
// what takes time is an awaitable. Events reach the session through PeerEvents, called one at a
// time and in order on a strand of the run time (never on a stack thread).

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ev/kanal/data_channel.h"
#include "ortak/result.h"

namespace bz::mod {

// Connection states as the WebRTC standard numbers them.
enum class PeerState : std::uint8_t {
  NEW = 1,
  CONNECTING = 2,
  CONNECTED = 3,
  DISCONNECTED = 4,
  FAILED = 5,
  CLOSED = 6,
};

enum class GatheringState : std::uint8_t { NEW = 1, GATHERING = 2, COMPLETE = 3 };

enum class TrackKind : std::uint8_t { AUDIO = 1, VIDEO = 2 };

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;

  bool operator==(const IceServer&) const = default;
};

// {"type", "sdp"} of the signalling messages.
struct SessionDescription {
  std::string type;
  std::string sdp;
};

struct CodecSpec {
  std::string mime_type;  // "video/H264", "audio/opus"
  std::uint32_t clock_rate = 0;
  std::uint16_t channels = 0;
  std::string fmtp;
  // The packet duration the host asks the other side to send in (the answer's a=ptime); 0: none,
  // the sender's own choice.
  std::uint16_t ptime_ms = 0;
  // The payload type the host announces; the adapter answers with the offer's number for the
  // same format, which is what the offering side expects.
  std::uint8_t payload_type = 0;
};

struct LocalTrackSpec {
  TrackKind kind = TrackKind::VIDEO;
  std::string id;         // e.g. "brisundal-ekran"
  std::string stream_id;  // e.g. "brisundal-ekran-iz"
  std::string name;       // e.g. "ekran"
  CodecSpec codec;
  std::uint32_t ssrc = 0;
};

// What was negotiated for a sender: the first codec's payload type and the first encoding's SSRC,
// each absent when the answer has none.
struct SenderParameters {
  std::optional<std::uint8_t> payload_type;
  std::optional<std::uint32_t> ssrc;
};

// A sending track that takes whole encoded frames (H.264 access units, Opus packets).
class LocalTrack {
 public:
  virtual ~LocalTrack() = default;
  virtual TrackKind kind() const = 0;
  // Queues one sample; never blocks. Fails when the connection can no longer send.
  virtual Result<void> write_sample(std::span<const std::uint8_t> data,
                                    std::chrono::nanoseconds duration) = 0;
  virtual Result<SenderParameters> sender_parameters() const = 0;
  // The flag is set whenever the peer asks for a key frame (picture loss); the encoder takes it.
  virtual void set_key_frame_request(std::shared_ptr<std::atomic<bool>> flag) = 0;
};

// The data channels' own interface, shared with the tools that serve them.
using kanal::ChannelEvent;
using kanal::DataChannel;
using kanal::DEFAULT_MAX_MESSAGE_SIZE;

// A track the technician sends (the microphone).
class RemoteTrack {
 public:
  virtual ~RemoteTrack() = default;
  virtual TrackKind kind() const = 0;
  // The next packet's payload (an Opus packet for audio); nothing once the track has ended.
  virtual asio::awaitable<std::optional<std::vector<std::uint8_t>>> next_packet() = 0;
};

// What the stack reports about one peer connection.
class PeerEvents {
 public:
  virtual ~PeerEvents() = default;
  virtual void on_gathering_state(GatheringState state) = 0;
  virtual void on_connection_state(PeerState state) = 0;
  virtual void on_data_channel(std::shared_ptr<DataChannel> channel) = 0;
  virtual void on_remote_track(std::shared_ptr<RemoteTrack> track) = 0;
  // Nothing has come from the connected peer for as long as its page takes to show the link as
  // weak (its red dot); told once per silence. Only what the technician holds down hears of it,
  // hence the default.
  virtual void on_link_quiet() {}
};

// The answering side of one connection attempt. Ends of the object: close() releases the stack's
// resources and is awaited; destroying it without close() releases them in the background.
class PeerConnection {
 public:
  virtual ~PeerConnection() = default;
  virtual Result<std::shared_ptr<LocalTrack>> add_track(const LocalTrackSpec& spec) = 0;
  virtual asio::awaitable<Result<void>> set_remote_description(SessionDescription offer) = 0;
  virtual asio::awaitable<Result<SessionDescription>> create_answer() = 0;
  virtual asio::awaitable<Result<void>> set_local_description(SessionDescription answer) = 0;
  // The local description with the candidates gathered so far; nothing before it is set.
  virtual asio::awaitable<std::optional<SessionDescription>> local_description() = 0;
  // Never hangs the caller: a stack that does not finish within its limit is left to finish
  // alone.
  virtual asio::awaitable<void> close() = 0;
};

struct PeerConnectionConfig {
  std::vector<IceServer> ice_servers;
};

class PeerConnectionFactory {
 public:
  virtual ~PeerConnectionFactory() = default;
  // The events object is kept by the connection for as long as the stack may still report.
  virtual Result<std::unique_ptr<PeerConnection>> create(PeerConnectionConfig config,
                                                         std::shared_ptr<PeerEvents> events) = 0;
};

}  // namespace bz::mod
