// Large explorer replies over a real WebRTC connection on loopback: the technician is a plain
// webrtcbin, which offers no a=max-message-size (so the host may send it at most 64 KiB at a
// time), or one whose offer names 256 KiB as Chromium's does; a listing of 3,000 entries, a
// command output cut at 256 KiB and 40 KB of NUL bytes (six bytes each once escaped) all reach it
// whole, in pieces far smaller than either, which a webrtcbin receiver delivers each whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../dosya/temp_folder.h"
#include "../dosya/webrtc_pair.h"
#include "explorer_webrtc_host.h"
#include "large_replies.h"
#include "ortak/json.h"

namespace bz::gezgin {
namespace {

namespace fs = std::filesystem;
using bz::testing::WebrtcPair;

class ExplorerOverWebrtc : public ::testing::TestWithParam<std::optional<std::size_t>> {};

TEST_P(ExplorerOverWebrtc, LargeRepliesArriveWhole) {
  bz::testing::TempFolder folder;
  const fs::path many = testing::folder_of_3000_files(folder.path());
  auto host = testing::ExplorerHost::on(folder.path());
  WebrtcPair pair(testing::ExplorerHost::fronts(host), "gezgin", GetParam());
  pair.connect();
  const std::shared_ptr<mod::DataChannel> channel = host->wait_for_channel();
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->max_message_size(), GetParam().value_or(65536));
  const auto asks = testing::large_asks(many);
  for (std::size_t k = 0; k < asks.size(); ++k) {
    pair.send_text(asks[k].request);
    const testing::ReceivedReply got = testing::read_reply(pair);
    ASSERT_EQ(got.fault, "") << asks[k].name;
    const Json reply = Json::parse(got.text, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << asks[k].name;
    testing::expect_large_reply(k, reply);
    // The output's 262,144 bytes and the NULs' 245,760 bytes of escapes exceed any message limit.
    if (k > 0) {
      EXPECT_TRUE(got.in_pieces()) << asks[k].name;
    }
  }

  pair.close();
  host->expect_tasks_end();
}

INSTANTIATE_TEST_SUITE_P(Offers, ExplorerOverWebrtc,
                         ::testing::Values(std::nullopt, std::optional<std::size_t>(262144)));

}  // namespace
}  // namespace bz::gezgin
