// Replies larger than the channel's message size: a header and binary pieces that join to the
// text, each piece within the size; smaller ones go whole.

#include "ev/kanal/whole_message.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <string>

#include "fake_data_channel.h"
#include "ortak/runtime.h"

namespace bz::kanal {
namespace {

using bz::testing::FakeDataChannel;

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

TEST(WholeMessage, AFailedPieceFailsTheReply) {
  auto channel = FakeDataChannel::fed("gezgin", /*takes_binary=*/false);
  channel->set_max_message_size(100);
  EXPECT_FALSE(send(*channel, std::string(500, 'x')).ok());
}

}  // namespace
}  // namespace bz::kanal
