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
#include "ev/gezgin/wire_path.h"
#include "ev/kanal/whole_message.h"
#include "explorer_webrtc_host.h"
#include "ortak/json.h"

namespace bz::gezgin {
namespace {

namespace fs = std::filesystem;
using bz::testing::WebrtcPair;

struct Reply {
  Json json;
  bool in_pieces = false;
};

// The next reply as the page reads it: whole, or joined from the pieces its header announces.
Reply next_reply(WebrtcPair& pair) {
  auto m = pair.next(std::chrono::seconds(60));
  if (!m || !m->text) throw std::runtime_error("no text from the host");
  Json first = Json::parse(m->data);
  if (first.value("t", "") != "parcali") return {first, false};
  const std::size_t size = first.at("boyut").get<std::size_t>();
  std::string joined;
  while (joined.size() < size) {
    auto piece = pair.next(std::chrono::seconds(60));
    if (!piece || piece->text) throw std::runtime_error("a piece is missing");
    if (piece->data.size() > kanal::PIECE_BYTES) throw std::runtime_error("a piece larger than one piece");
    joined += piece->data;
  }
  if (joined.size() != size) throw std::runtime_error("pieces longer than announced");
  Json whole = Json::parse(joined);
  if (!first.contains("id") || first.at("id") != whole.at("id")) {
    throw std::runtime_error("the header does not name the reply's id");
  }
  return {whole, true};
}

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
  pair.send_text(Json{{"t", "liste"}, {"id", "l"}, {"yol", *to_wire_path(many)}}.dump());
  const Reply listing = next_reply(pair);
  EXPECT_EQ(listing.json.value("t", ""), "liste");
  EXPECT_EQ(listing.json.value("id", ""), "l");
  EXPECT_EQ(listing.json.at("ogeler").size(), 3000u);

  pair.send_text(
      R"({"t":"komut","id":"a","komut":"head -c 300000 /dev/zero | tr '\\000' a"})");
  const Reply long_output = next_reply(pair);
  EXPECT_EQ(long_output.json.value("id", ""), "a");
  EXPECT_EQ(long_output.json.value("cikti", ""), std::string(262144, 'a'));
  EXPECT_EQ(long_output.json.value("kesildi", false), true);
  EXPECT_TRUE(long_output.in_pieces) << "262,144 bytes of output and the keys exceed any limit";

  pair.send_text(R"({"t":"komut","id":"n","komut":"head -c 40960 /dev/zero"})");
  const Reply nul = next_reply(pair);
  EXPECT_EQ(nul.json.value("id", ""), "n");
  EXPECT_EQ(nul.json.value("cikti", ""), std::string(40960, '\0'));
  EXPECT_EQ(nul.json.value("kod", -1), 0);
  EXPECT_TRUE(nul.in_pieces) << "245,760 bytes of escapes exceed one piece";

  pair.close();
  host->expect_tasks_end();
}

INSTANTIATE_TEST_SUITE_P(Offers, ExplorerOverWebrtc,
                         ::testing::Values(std::nullopt, std::optional<std::size_t>(262144)));

}  // namespace
}  // namespace bz::gezgin
