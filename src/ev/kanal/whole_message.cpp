#include "ev/kanal/whole_message.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "ortak/clock.h"
#include "ortak/json.h"

namespace bz::kanal {
namespace {

constexpr std::string_view TEXT_NOT_DRAINED = "Veri kanalı boşalmadı; yanıt gönderilemedi.";

}  // namespace

std::string pieces_header(std::size_t size, const std::string& id) {
  Json header{{"boyut", size}, {"t", "parcali"}};
  if (!id.empty()) header["id"] = id;
  return dump_json(header);
}

std::size_t piece_limit(const DataChannel& channel) {
  const std::size_t negotiated = channel.max_message_size();
  return negotiated == 0 ? PIECE_BYTES : std::min(negotiated, PIECE_BYTES);
}

namespace {

// How one text went: `given_up` when it, or the rest of it, could not go within the limit.
struct Sending {
  Result<void> result;
  bool given_up = false;
};

// Waits while the channel holds more than its window, for one text PIECE_DRAIN_LIMIT in all from
// its first wait (which sets `give_up`); false once that has passed. A text that finds room never
// looks at the clock.
asio::awaitable<bool> window_opens(const DataChannel& channel, std::optional<Instant>& give_up,
                                   const Clock& clock) {
  while (channel.buffered_amount() > PIECE_BUFFER_LIMIT) {
    const Instant now = clock.now();
    if (!give_up) give_up = now + PIECE_DRAIN_LIMIT;
    if (now > *give_up) co_return false;
    co_await async_sleep(SEND_WINDOW_CHECK, clock);
  }
  co_return true;
}

asio::awaitable<Sending> send_text_in_pieces(DataChannel& channel, std::string text, std::string id,
                                             const Clock& clock) {
  const std::size_t limit = piece_limit(channel);
  std::optional<Instant> give_up;
  if (text.size() <= limit) {
    // However small, a text waits like a piece: a peer that reads nothing must not get the host
    // to hold one reply after another for it.
    if (!co_await window_opens(channel, give_up, clock)) {
      co_return Sending{fail(std::string(TEXT_NOT_DRAINED)), true};
    }
    auto whole = channel.send_text(std::move(text));
    // Awaited apart: GCC 12 frees a co_await's result twice inside a braced initializer.
    Result<void> sent = co_await std::move(whole);
    co_return Sending{std::move(sent)};
  }
  // The header (a few dozen bytes) goes at once, so the reader knows what the pieces belong to
  // also when they are given up; the turn is held, so no second header follows it meanwhile.
  auto header = channel.send_text(pieces_header(text.size(), id));
  if (Result<void> sent = co_await std::move(header); !sent) co_return Sending{std::move(sent)};
  for (std::size_t at = 0; at < text.size(); at += limit) {
    if (!co_await window_opens(channel, give_up, clock)) {
      co_return Sending{fail(std::string(TEXT_NOT_DRAINED)), true};
    }
    const std::size_t n = std::min(limit, text.size() - at);
    std::vector<std::uint8_t> piece(text.begin() + static_cast<std::ptrdiff_t>(at),
                                    text.begin() + static_cast<std::ptrdiff_t>(at + n));
    auto sending = channel.send_binary(std::move(piece));
    if (Result<void> sent = co_await std::move(sending); !sent) co_return Sending{std::move(sent)};
  }
  co_return Sending{Result<void>{}};
}

}  // namespace

asio::awaitable<Result<void>> send_whole_text(DataChannel& channel, std::string text,
                                              std::string id, const Clock& clock) {
  Sending sent = co_await send_text_in_pieces(channel, std::move(text), std::move(id), clock);
  co_return std::move(sent.result);
}

WholeTextSender::WholeTextSender(std::shared_ptr<DataChannel> channel, GivenUpEnd given_up_end,
                                 const Clock& clock)
    : channel_(std::move(channel)), given_up_end_(std::move(given_up_end)), clock_(clock) {
  turn_.signal();
}

asio::awaitable<Result<void>> WholeTextSender::send(std::string text, std::string id) {
  co_await turn_.wait();
  // Passed on however this send ends, also when its task is destroyed while it waits to drain.
  struct Turn {
    OnePermitSignal& turn;
    ~Turn() { turn.signal(); }
  } const held{turn_};
  Sending sent = co_await send_text_in_pieces(*channel_, std::move(text), id, clock_);
  if (sent.given_up && given_up_end_ && !id.empty()) {
    // Instead of the text or the rest of it, queued behind any pieces that went. It goes without
    // waiting: one small text per reply given up, and a reply is given up only after
    // PIECE_DRAIN_LIMIT, so these cannot pile up. A failure changes nothing more.
    auto end = channel_->send_text(given_up_end_(id));
    (void)co_await std::move(end);
  }
  co_return std::move(sent.result);
}

}  // namespace bz::kanal
