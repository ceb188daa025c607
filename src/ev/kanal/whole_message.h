#pragma once
// A text message larger than the channel's negotiated message size is never handed to the stack
// as one message (the stack refuses it and the reply would be lost). It travels instead as a
// text header {"boyut":<bytes>,"t":"parcali"} followed by binary pieces, each at most the
// channel's message size, whose bytes in order are the UTF-8 text; the technician's page joins
// them and reads the text as if it had come whole. Only channels whose page reads the pieces use
// this ("gezgin").

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ev/kanal/data_channel.h"
#include "ortak/result.h"

namespace bz::kanal {

// Bytes queued on the channel above which the next piece waits (as file sends do), and how long
// a reply may wait for the queue to drain in all before it is given up.
inline constexpr std::uint64_t PIECE_BUFFER_LIMIT = 1048576;
inline constexpr std::chrono::seconds PIECE_DRAIN_LIMIT{60};

// The header that announces `size` bytes of pieces.
std::string pieces_header(std::size_t size);

// Sends `text` whole when it fits the channel's message size, else as header and pieces.
asio::awaitable<Result<void>> send_whole_text(DataChannel& channel, std::string text);

}  // namespace bz::kanal
