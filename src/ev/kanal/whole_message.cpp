#include "ev/kanal/whole_message.h"

#include <algorithm>
#include <chrono>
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

asio::awaitable<Result<void>> send_whole_text(DataChannel& channel, std::string text,
                                              std::string id) {
  const std::size_t limit = piece_limit(channel);
  if (text.size() <= limit) {
    auto whole = channel.send_text(std::move(text));
    co_return co_await std::move(whole);
  }
  auto header = channel.send_text(pieces_header(text.size(), id));
  if (Result<void> sent = co_await std::move(header); !sent) co_return sent;
  const auto give_up = std::chrono::steady_clock::now() + PIECE_DRAIN_LIMIT;
  for (std::size_t at = 0; at < text.size(); at += limit) {
    while (channel.buffered_amount() > PIECE_BUFFER_LIMIT) {
      if (std::chrono::steady_clock::now() > give_up) co_return fail(std::string(TEXT_NOT_DRAINED));
      co_await async_sleep(SEND_WINDOW_CHECK);
    }
    const std::size_t n = std::min(limit, text.size() - at);
    std::vector<std::uint8_t> piece(text.begin() + static_cast<std::ptrdiff_t>(at),
                                    text.begin() + static_cast<std::ptrdiff_t>(at + n));
    auto sending = channel.send_binary(std::move(piece));
    if (Result<void> sent = co_await std::move(sending); !sent) co_return sent;
  }
  co_return Result<void>{};
}

WholeTextSender::WholeTextSender(std::shared_ptr<DataChannel> channel)
    : channel_(std::move(channel)) {
  turn_.signal();
}

asio::awaitable<Result<void>> WholeTextSender::send(std::string text, std::string id) {
  co_await turn_.wait();
  // Passed on however this send ends, also when its task is destroyed while it waits to drain.
  struct Turn {
    OnePermitSignal& turn;
    ~Turn() { turn.signal(); }
  } const held{turn_};
  co_return co_await send_whole_text(*channel_, std::move(text), std::move(id));
}

}  // namespace bz::kanal
