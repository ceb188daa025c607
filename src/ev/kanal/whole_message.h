#pragma once
// A text message larger than one piece (PIECE_BYTES, or the channel's negotiated message size when
// that is smaller) is never handed to the stack as one message. It travels instead as a text
// header {"boyut":<bytes>,"id":<the reply's id>,"t":"parcali"} followed by binary pieces, each at
// most one piece, whose bytes in order are exactly the UTF-8 text; the technician's page joins
// them, checks that they add up to the announced size and carry the announced id, and reads the
// text as if it had come whole. Only channels whose page reads the pieces use this ("gezgin").
//
// The pieces of one text must follow its header with nothing else in between (the reader joins
// the next binary messages after a header), so a channel that several tasks answer on sends
// through one WholeTextSender.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ev/kanal/data_channel.h"
#include "ortak/clock.h"
#include "ortak/one_permit_signal.h"
#include "ortak/result.h"

namespace bz::kanal {

// The largest message sent on these channels. A webrtcbin receiver (GStreamer 1.22's SCTP decoder
// over usrsctp) delivers a message in parts once more than 64 KiB of it are in, each part as a
// message of its own: a 240,120-byte reply arrived as four messages of 66,304, 66,304, 66,304 and
// 41,208 bytes. When a packet of such a message is lost and sent again, it hands the next message
// of the stream over before the rest of this one: a 262,144-byte piece arrived as 198,912 bytes,
// then the 121-byte piece sent after it, then the other 63,232 bytes. The parts carry no sequence,
// so no reader can put them back. Messages of up to 64 KiB arrived whole in every run; 16 KiB
// keeps far from the edge. On loopback a packet is lost when busy CPUs let the receiving socket's
// buffer fill up; on a real network any loss does it. Chromium offers 256 KiB messages, so the
// negotiated size alone would allow the large ones.
inline constexpr std::size_t PIECE_BYTES = 16384;

// Bytes queued on the channel or unacknowledged by the peer above which the next text or piece
// waits (as file sends do), and how long a reply may wait for the queue to drain in all before it
// is given up (a peer that reads nothing must not hold the channel's replies for ever). Every text
// waits, whatever its size: a sender that handed small replies on at once would keep each of them
// for a peer that asks without reading.
inline constexpr std::uint64_t PIECE_BUFFER_LIMIT = SEND_WINDOW_BYTES;
inline constexpr std::chrono::seconds PIECE_DRAIN_LIMIT{60};

// The header that announces `size` bytes of pieces of the reply `id` (no "id" when empty).
std::string pieces_header(std::size_t size, const std::string& id = {});

// The largest message send_whole_text hands to `channel`.
std::size_t piece_limit(const DataChannel& channel);

// Sends `text` whole when it fits one piece, else as header and pieces; `id` is the reply's id
// for the header. The text, and each piece, waits while the channel holds more than
// PIECE_BUFFER_LIMIT (the header of a text in pieces goes at once); what cannot go within
// PIECE_DRAIN_LIMIT of `clock` is given up, the rest unsent. Precondition: nothing else is sent
// on the channel until it returns (see WholeTextSender).
asio::awaitable<Result<void>> send_whole_text(DataChannel& channel, std::string text,
                                              std::string id = {},
                                              const Clock& clock = program_clock());

// The one way the tasks answering on a channel send: one text at a time, each whole (its header
// and all its pieces) before the next, in the order the sends began to wait. A text's wait for the
// channel to drain holds the turn, so the texts behind it wait too. A send that is abandoned
// (its task ended or cancelled) gives up its turn or its place. A reply with an id that is given
// up, whole or part way, is ended, still in its turn, with the text `given_up_end` makes of its
// id instead of the reply or its rest, queued behind any pieces that went: the reader is told why
// the reply never comes instead of waiting for it. So a task that awaits its send waits as long
// as the peer takes nothing, and stops there: a front that serves one request at a time reads no
// more requests meanwhile.
// Threads: send() from any task of the run time; shared by those tasks.
class WholeTextSender final {
 public:
  using GivenUpEnd = std::function<std::string(const std::string& id)>;

  // `clock` must outlive the sender.
  explicit WholeTextSender(std::shared_ptr<DataChannel> channel, GivenUpEnd given_up_end = {},
                           const Clock& clock = program_clock());
  WholeTextSender(const WholeTextSender&) = delete;
  WholeTextSender& operator=(const WholeTextSender&) = delete;

  asio::awaitable<Result<void>> send(std::string text, std::string id = {});

 private:
  std::shared_ptr<DataChannel> channel_;
  GivenUpEnd given_up_end_;
  const Clock& clock_;
  OnePermitSignal turn_;  // holds the permit while no send runs
};

}  // namespace bz::kanal
