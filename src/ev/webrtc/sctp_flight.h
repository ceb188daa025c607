#pragma once
// What the peer has acknowledged of each SCTP stream, read from the association's packets as
// they leave the SCTP encoder and as they reach the SCTP decoder (both unencrypted there).
//
// webrtcbin's "buffered-amount" counts only what waits before the SCTP encoder. The encoder of
// GStreamer 1.22 hands each message to usrsctp, whose send buffer holds 1 MiB; once that buffer
// is full the encoder waits for the association's next outgoing packet, up to 100 ms. When all
// the buffer holds is already on its way, the peer's acknowledgement frees room without any
// packet going out, so the link stands idle for those 100 ms (traced: gaps of exactly 100 ms to a
// webrtcbin peer, of 160-310 ms to Chromium). A sender that also counts what the peer has not yet
// acknowledged never fills usrsctp's buffer and never meets that wait.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>

namespace bz::webrtc {

// Chunks counted unacknowledged at most: far more than usrsctp's buffer can hold. Past it the
// acknowledgements are plainly not being read, and the count starts again, saying nothing.
inline constexpr std::size_t MAX_UNACKNOWLEDGED_CHUNKS = 200000;

class SctpFlight {
 public:
  // An SCTP packet on its way to the peer: its DATA chunks (new ones, not retransmissions).
  void outgoing(std::span<const std::uint8_t> packet);
  // An SCTP packet from the peer: its SACK's cumulative acknowledgement.
  void incoming(std::span<const std::uint8_t> packet);
  // Payload bytes of `stream` the peer has acknowledged since the association began.
  std::uint64_t acknowledged(std::uint16_t stream) const;
  // Payload bytes sent and not yet acknowledged, all streams.
  std::uint64_t in_flight() const;
  // Whether an acknowledgement of a counted chunk has been read: until then the count says
  // nothing (a peer whose acknowledgements this does not read must not hold a sender up).
  bool acknowledging() const;

 private:
  struct Sent {
    std::uint32_t tsn;
    std::uint16_t stream;
    std::uint32_t bytes;
  };
  mutable std::mutex mutex_;
  std::deque<Sent> unacknowledged_;  // in TSN order
  std::optional<std::uint32_t> highest_sent_;
  std::uint64_t in_flight_ = 0;
  bool acknowledging_ = false;
  std::map<std::uint16_t, std::uint64_t> acknowledged_;
};

}  // namespace bz::webrtc
