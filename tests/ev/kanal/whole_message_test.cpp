// Replies larger than the channel's message size: a header and binary pieces that join to the
// text, each piece within the size; smaller ones go whole. Texts sent at once through one sender
// go out one after another, each whole.

#include "ev/kanal/whole_message.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "fake_data_channel.h"
#include "manual_clock.h"
#include "ortak/runtime.h"

namespace bz::kanal {
namespace {

using bz::testing::FakeDataChannel;
using Sent = FakeDataChannel::Sent;

Result<void> send(FakeDataChannel& channel, std::string text) {
  return asio::co_spawn(runtime().executor(), send_whole_text(channel, std::move(text)),
                        asio::use_future)
      .get();
}

TEST(WholeMessage, FitsGoesWholeLargerGoesAsHeaderAndPieces) {
  const std::size_t limit = 1000;
  // Multi-byte characters and escapes across the piece borders; sizes around the limit.
  std::string big = R"({"cikti":")";
  while (big.size() < 5 * limit + 17) big += "ç\\u0000ğ";
  big += R"("})";
  const struct {
    std::string text;
    std::size_t pieces;
  } cases[] = {{std::string(limit, 'a'), 0},
               {std::string(limit + 1, 'a'), 2},
               {std::string(2 * limit, 'b'), 2},
               {big, (big.size() + limit - 1) / limit}};
  for (const auto& c : cases) {
    auto channel = FakeDataChannel::fed("gezgin");
    channel->set_max_message_size(limit);
    ASSERT_TRUE(send(*channel, c.text).ok()) << c.text.size();
    const auto texts = channel->sent();
    const auto pieces = channel->binary_sent();
    if (c.pieces == 0) {
      EXPECT_EQ(texts, std::vector<std::string>{c.text});
      EXPECT_TRUE(pieces.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], R"({"boyut":)" + std::to_string(c.text.size()) + R"(,"t":"parcali"})");
    EXPECT_EQ(pieces.size(), c.pieces);
    std::string joined;
    for (const auto& p : pieces) {
      EXPECT_LE(p.size(), limit);
      joined += p;
    }
    EXPECT_EQ(joined, c.text);
  }
}

// Whatever the channel's negotiated size, no message is larger than PIECE_BYTES: a webrtcbin
// receiver delivers messages from 64 KiB on in parts that it can misplace.
TEST(WholeMessage, NoMessageExceedsOnePieceAndTheHeaderNamesTheReply) {
  const std::string text = R"({"cikti":")" + std::string(100000, 'a') + R"(","id":"g7","t":"komut"})";
  for (const std::size_t negotiated : {std::size_t{65536}, std::size_t{262144}, std::size_t{0}}) {
    auto channel = FakeDataChannel::fed("gezgin");
    channel->set_max_message_size(negotiated);
    ASSERT_TRUE(asio::co_spawn(runtime().executor(), send_whole_text(*channel, text, "g7"),
                               asio::use_future)
                    .get()
                    .ok());
    EXPECT_EQ(piece_limit(*channel), PIECE_BYTES);
    const auto wire = channel->wire();
    ASSERT_EQ(wire.size(), 1 + (text.size() + PIECE_BYTES - 1) / PIECE_BYTES) << negotiated;
    EXPECT_EQ(wire[0], (Sent{true, R"({"boyut":)" + std::to_string(text.size()) +
                                       R"(,"id":"g7","t":"parcali"})"}));
    std::string joined;
    for (std::size_t i = 1; i < wire.size(); ++i) {
      EXPECT_FALSE(wire[i].text);
      EXPECT_LE(wire[i].data.size(), PIECE_BYTES);
      joined += wire[i].data;
    }
    EXPECT_EQ(joined, text);
  }
  // A reply of exactly one piece still goes whole, as text.
  auto channel = FakeDataChannel::fed("gezgin");
  const std::string one(PIECE_BYTES, 'b');
  ASSERT_TRUE(send(*channel, one).ok());
  EXPECT_EQ(channel->wire(), (std::vector<Sent>{{true, one}}));
}

TEST(WholeMessage, AFailedPieceFailsTheReply) {
  auto channel = FakeDataChannel::fed("gezgin", /*takes_binary=*/false);
  channel->set_max_message_size(100);
  EXPECT_FALSE(send(*channel, std::string(500, 'x')).ok());
}

// What `text` looks like on the wire at message size `limit`: its header, then its pieces.
std::vector<Sent> in_pieces(const std::string& text, std::size_t limit) {
  std::vector<Sent> wire{{true, pieces_header(text.size())}};
  for (std::size_t at = 0; at < text.size(); at += limit)
    wire.push_back({false, text.substr(at, limit)});
  return wire;
}

// The sends run on one thread of the test's own, so what each has done when the others begin is
// fixed: the channel (100-byte messages) starts backed up, so the first text waits to drain right
// after its header.
class WholeTextSenderTest : public ::testing::Test {
 protected:
  WholeTextSenderTest() {
    channel->set_max_message_size(100);
    channel->set_buffered_amount(PIECE_BUFFER_LIMIT + 1);
  }
  asio::io_context context;
  std::shared_ptr<FakeDataChannel> channel = FakeDataChannel::fed("gezgin");
  WholeTextSender sender{channel};
};

TEST_F(WholeTextSenderTest, TextsSentAtOnceGoOneWholeAfterAnother) {
  const std::string first(250, 'a');
  const std::string second(150, 'b');
  const std::string small = "kisa";
  std::vector<std::future<Result<void>>> done;
  for (const std::string& text : {first, second, small}) {
    done.push_back(asio::co_spawn(context, sender.send(text), asio::use_future));
  }
  context.poll();  // all three have begun; nothing is ready until the first's drain check
  EXPECT_EQ(channel->wire(), (std::vector<Sent>{{true, pieces_header(250)}}))
      << "only the first text's header may be out while it waits";
  channel->set_buffered_amount(0);
  context.run_for(std::chrono::seconds(10));
  for (auto& d : done) {
    ASSERT_EQ(d.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(d.get().ok());
  }
  std::vector<Sent> expected = in_pieces(first, 100);
  for (Sent& s : in_pieces(second, 100)) expected.push_back(std::move(s));
  expected.push_back({true, small});
  EXPECT_EQ(channel->wire(), expected);
}

TEST_F(WholeTextSenderTest, AnAbandonedSendGivesUpItsTurn) {
  asio::cancellation_signal stop;
  auto abandoned = asio::co_spawn(context, sender.send(std::string(300, 'a')),
                                  asio::bind_cancellation_slot(stop.slot(), asio::use_future));
  auto next = asio::co_spawn(context, sender.send(std::string(120, 'b')), asio::use_future);
  context.poll();
  stop.emit(asio::cancellation_type::terminal);  // while it waits for the channel to drain
  channel->set_buffered_amount(0);
  context.run_for(std::chrono::seconds(10));
  ASSERT_EQ(next.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the send after the abandoned one never got its turn";
  EXPECT_THROW((void)abandoned.get(), std::system_error);
  EXPECT_TRUE(next.get().ok());
  std::vector<Sent> expected{{true, pieces_header(300)}};
  for (Sent& s : in_pieces(std::string(120, 'b'), 100)) expected.push_back(std::move(s));
  EXPECT_EQ(channel->wire(), expected);
}

// Every text waits while the channel holds more than its window, one piece or many (only the
// header of one in pieces goes at once): it goes once the window opens; one that cannot go within
// the limit is given up, and the sender ends the reply with the given-up text of its id instead
// of the text or its rest.
TEST(WholeTextSenderWindow, EveryTextWaitsForTheWindowAndIsGivenUpAtTheLimit) {
  const struct {
    const char* name;
    std::size_t size;
    bool drains;
  } cases[] = {{"one piece, drains", 80, true},
               {"one piece, given up", 80, false},
               {"pieces, drains", 250, true},
               {"pieces, given up", 250, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    // Time moves only when the test moves it; the sender looks at the window every 2 ms.
    bz::testing::ManualClock clock;
    clock.on_wait = [](Duration d) { return d; };
    auto channel = FakeDataChannel::fed("gezgin");
    channel->set_max_message_size(100);
    channel->set_buffered_amount(PIECE_BUFFER_LIMIT + 1);
    WholeTextSender sender(
        channel, [](const std::string& id) { return "bitti:" + id; }, clock);
    const std::string text(c.size, 'a');
    auto done = asio::co_spawn(context, sender.send(text, "g1"), asio::use_future);
    context.poll();
    std::vector<Sent> expected;
    if (c.size > 100) expected.push_back({true, pieces_header(c.size, "g1")});
    EXPECT_EQ(channel->wire(), expected) << "nothing but a header may go while the window is full";
    const Instant begin = clock.now();
    if (c.drains) {
      channel->set_buffered_amount(0);
    } else {
      clock.advance(Duration(PIECE_DRAIN_LIMIT) + std::chrono::milliseconds(10));
    }
    context.run_for(std::chrono::seconds(10));
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(done.get().ok(), c.drains);
    if (!c.drains) {
      expected.push_back({true, "bitti:g1"});
    } else if (c.size > 100) {
      for (std::size_t at = 0; at < c.size; at += 100)
        expected.push_back({false, text.substr(at, 100)});
    } else {
      expected.push_back({true, text});
    }
    EXPECT_EQ(channel->wire(), expected);
    EXPECT_EQ(clock.now() - begin > Duration(PIECE_DRAIN_LIMIT), !c.drains);
  }
}

}  // namespace
}  // namespace bz::kanal
