#pragma once
// A text message larger than the channel's negotiated message size is never handed to the stack
// as one message (the stack refuses it and the reply would be lost). It travels instead as a
// text header {"boyut":<bytes>,"t":"parcali"} followed by binary pieces, each at most the
// channel's message size, whose bytes in order are the UTF-8 text; the technician's page joins
// them and reads the text as if it had come whole. Only channels whose page reads the pieces use
// this ("gezgin").
//
// The pieces of one text must follow its header with nothing else in between (the reader joins
// the next binary messages after a header), so a channel that several tasks answer on sends
// through one WholeTextSender.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ev/kanal/data_channel.h"
#include "ortak/one_permit_signal.h"
#include "ortak/result.h"

namespace bz::kanal {

// Bytes queued on the channel above which the next piece waits (as file sends do), and how long
// a reply may wait for the queue to drain in all before it is given up.
inline constexpr std::uint64_t PIECE_BUFFER_LIMIT = 1048576;
inline constexpr std::chrono::seconds PIECE_DRAIN_LIMIT{60};

// The header that announces `size` bytes of pieces.
std::string pieces_header(std::size_t size);

// Sends `text` whole when it fits the channel's message size, else as header and pieces.
// Precondition: nothing else is sent on the channel until it returns (see WholeTextSender).
asio::awaitable<Result<void>> send_whole_text(DataChannel& channel, std::string text);

// The one way the tasks answering on a channel send: one text at a time, each whole (its header
// and all its pieces) before the next, in the order the sends began to wait. A text's wait for the
// channel to drain holds the turn, so the texts behind it wait too. A send that is abandoned
// (its task ended or cancelled) gives up its turn or its place.
// Threads: send() from any task of the run time; shared by those tasks.
class WholeTextSender final {
 public:
  explicit WholeTextSender(std::shared_ptr<DataChannel> channel);
  WholeTextSender(const WholeTextSender&) = delete;
  WholeTextSender& operator=(const WholeTextSender&) = delete;

  asio::awaitable<Result<void>> send(std::string text);

 private:
  std::shared_ptr<DataChannel> channel_;
  OnePermitSignal turn_;  // holds the permit while no send runs
};

}  // namespace bz::kanal
