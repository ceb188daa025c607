#pragma once
// A data channel the technician opens, as every tool that serves one sees it: a stream of events
// and the sends. The session's peer interfaces (ev/mod/peer_connection.h) hand these out; the
// WebRTC adapter implements them and the tests use in-memory fakes.
//
// Threads: every operation may be called from any thread of the run time. Nothing here blocks:
// what takes time is an awaitable.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ortak/result.h"

namespace bz::kanal {

// One event of a data channel. A channel that has closed delivers CLOSED once and nothing after.
struct ChannelEvent {
  enum class Kind : std::uint8_t { TEXT, BINARY, CLOSED };
  Kind kind = Kind::CLOSED;
  std::string data;  // the message's bytes (TEXT: as received, not checked for UTF-8)
};

// What an end that announces no a=max-message-size takes.
inline constexpr std::size_t DEFAULT_MAX_MESSAGE_SIZE = 65536;

// A sender of much data queues more only while buffered_amount() is at most this, and looks again
// this often. usrsctp (inside GStreamer's SCTP encoder) refuses a message once what it holds unsent
// or unacknowledged nears its send buffer, and the encoder then waits for the association's next
// outgoing packet, up to 100 ms; when the peer acknowledges everything meanwhile no packet goes
// out and the link idles. To Chromium a 640 KiB window (up to 704 KiB held with the next 64 KiB
// message) met that wait, 576 KiB never did; with 768 KiB a download to Chromium paused 100 ms
// every 150 ms and moved 12-17 MiB/s, with this 26-35. At 40 MiB/s the window drains in about
// 13 ms, hence the short look.
inline constexpr std::uint64_t SEND_WINDOW_BYTES = 524288;
inline constexpr std::chrono::milliseconds SEND_WINDOW_CHECK{2};

// Received bytes a channel whose requests are answered one at a time (the explorer's) may hold
// unread before it is closed. Its requests are a few hundred bytes, a command's text some
// kilobytes; a technician that sends on while its replies cannot go (see whole_message.h) must not
// fill the host with requests instead.
inline constexpr std::uint64_t REQUEST_CHANNEL_UNREAD_LIMIT = std::uint64_t{4} << 20;

// A data channel opened by the technician; it arrives open.
class DataChannel {
 public:
  virtual ~DataChannel() = default;
  // The channel's label; nothing when the stack cannot tell it.
  virtual std::optional<std::string> label() const = 0;
  virtual asio::awaitable<Result<void>> send_text(std::string text) = 0;
  virtual asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) = 0;
  // The next event; one reader at a time.
  virtual asio::awaitable<ChannelEvent> next_event() = 0;
  // Closes the channel for both sides; the reader then gets CLOSED.
  virtual void close() = 0;
  // From now on, once more than `bytes` of received messages wait to be read, the channel is
  // closed for both sides and the reader gets CLOSED next, the messages waiting dropped. A stack
  // that holds what arrives without bound needs it; one that does not may ignore it.
  virtual void limit_unread(std::uint64_t bytes) { (void)bytes; }
  // Bytes handed to send that the stack has not sent yet or, where it can tell, that the peer
  // has not yet acknowledged (what a sender waits on before it queues more); 0 from a stack that
  // does not tell, and 0 once the channel has closed (a send then fails at once).
  virtual std::uint64_t buffered_amount() const { return 0; }
  // The largest message the stack sends on this channel: the smaller of what the two ends
  // announced (a=max-message-size; 65,536 bytes where one announced nothing).
  virtual std::size_t max_message_size() const { return DEFAULT_MAX_MESSAGE_SIZE; }
};

}  // namespace bz::kanal
