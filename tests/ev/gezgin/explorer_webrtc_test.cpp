// Large explorer replies over a real WebRTC connection on loopback: the technician is a plain
// webrtcbin, which offers no a=max-message-size (so the host may send it at most 64 KiB at a
// time); a listing of 3,000 entries, a command output cut at 256 KiB and 40 KB of NUL bytes (six
// bytes each once escaped) all reach it whole. An offer that names 256 KiB, as Chromium's does,
// lets the host send messages that large.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "../dosya/webrtc_pair.h"
#include "ev/gezgin/explorer_front.h"
#include "ev/gezgin/explorer_ops.h"
#include "ev/gezgin/wire_path.h"
#include "ev/komut/remote_command.h"
#include "explorer_fakes.h"
#include "ortak/json.h"
#include "ortak/runtime.h"
#include "../dosya/temp_folder.h"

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
    joined += piece->data;
  }
  if (joined.size() != size) throw std::runtime_error("pieces longer than announced");
  return {Json::parse(joined), true};
}

struct HostSide {
  std::shared_ptr<mod::SupportSession> session =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  std::shared_ptr<const ExplorerTools> tools;
  std::mutex mutex;
  std::shared_ptr<mod::DataChannel> channel;
  std::vector<std::future<void>> fronts;
};

class ExplorerOverWebrtc : public ::testing::TestWithParam<std::optional<std::size_t>> {};

TEST_P(ExplorerOverWebrtc, LargeRepliesArriveWhole) {
  bz::testing::TempFolder folder;
  const fs::path many = folder.path() / "cok";
  fs::create_directories(many);
  for (int i = 0; i < 3000; ++i) {
    std::ofstream(many / ("kayit-dosyasi-" + std::to_string(100000 + i) + ".txt")) << i;
  }
  auto host = std::make_shared<HostSide>();
  host->session->explorer_permission = mod::EXPLORER_GRANTED;
  host->session->status.lock()->katilimsiz = true;
  ExplorerTools tools =
      testing::fake_tools(std::make_shared<testing::ToolLog>(), user_place_of(folder.path()));
  tools.komut = [](const Json& request, int cancel_fd) {
    return komut::run_remote_command(request, std::chrono::seconds(30), cancel_fd);
  };
  host->tools = std::make_shared<const ExplorerTools>(std::move(tools));

  WebrtcPair pair(
      [host](std::shared_ptr<mod::DataChannel> channel) {
        std::lock_guard lock(host->mutex);
        host->channel = channel;
        host->fronts.push_back(asio::co_spawn(
            runtime().executor(), explorer_request_front(channel, host->session, host->tools),
            asio::use_future));
      },
      "gezgin", GetParam());
  pair.connect();
  std::shared_ptr<mod::DataChannel> channel;
  for (int i = 0; i < 2000 && !channel; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(host->mutex);
    channel = host->channel;
  }
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->max_message_size(), GetParam().value_or(65536));
  if (GetParam()) {
    // The answer's 256 KiB and the offer's meet: the host may send messages that large. A plain
    // webrtcbin delivers a received message above 64 KiB in parts, so it cannot stand in for
    // Chromium's receiving side; the page's end-to-end test carries those.
    pair.close();
    return;
  }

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
  EXPECT_EQ(nul.in_pieces, channel->max_message_size() < 6 * 40960)
      << "pieces only where one message cannot carry it";

  pair.close();
  std::lock_guard lock(host->mutex);
  for (auto& front : host->fronts) {
    EXPECT_EQ(front.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
}

INSTANTIATE_TEST_SUITE_P(Offers, ExplorerOverWebrtc,
                         ::testing::Values(std::nullopt, std::optional<std::size_t>(262144)));

}  // namespace
}  // namespace bz::gezgin
