#include "ev/dosya/file_channel.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <thread>

#include "ev/mod/support_session.h"
#include "eventually.h"
#include "fake_data_channel.h"
#include "ortak/clock.h"
#include "ortak/runtime.h"

namespace bz::dosya {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bz::testing::FakeDataChannel;
using mod::EXPLORER_ASKED;
using mod::EXPLORER_GRANTED;
using mod::SessionOptions;
using mod::SupportSession;

using testing::eventually;

class FileChannelTest : public ::testing::Test {
 protected:
  FileChannelTest() {
    root_ = fs::temp_directory_path() / ("bz-dosya-kanal-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "secilen");
    tools_.receive.incoming_folder = [r = root_]() -> Result<fs::path> { return r / "gelen"; };
    // Stands in for the explorer's check: absolute, no ".." step, an existing path is not needed.
    tools_.validate_drive_path = [r = root_](std::string_view raw) -> std::optional<ChosenFolder> {
      const fs::path p(raw);
      if (!p.is_absolute()) return std::nullopt;
      for (const auto& part : p) {
        if (part == "..") return std::nullopt;
      }
      return ChosenFolder{std::string(raw), p};
    };
  }
  ~FileChannelTest() override { fs::remove_all(root_); }

  std::future<void> start(std::shared_ptr<FakeDataChannel> channel) {
    return asio::co_spawn(runtime().executor(),
                          file_channel_receiver(channel, session_, tools_), asio::use_future);
  }
  // Waits until the channel has sent `n` replies and taken every event.
  std::vector<Json> replies(FakeDataChannel& channel, std::size_t n) {
    EXPECT_TRUE(eventually([&] { return channel.sent_json().size() >= n && channel.drained(); }));
    return channel.sent_json();
  }
  static Json bas(const std::string& id, const std::string& ad, std::uint64_t boyut) {
    return Json{{"t", "bas"}, {"id", id}, {"ad", ad}, {"boyut", boyut}};
  }

  fs::path root_;
  FileChannelTools tools_;
  std::shared_ptr<SupportSession> session_ = std::make_shared<SupportSession>(SessionOptions{});
};

TEST_F(FileChannelTest, UploadsAreAnsweredInOrderAndNamedInTheStatus) {
  auto channel = FakeDataChannel::fed("dosya");
  auto done = start(channel);
  ASSERT_TRUE(eventually([&] { return session_->file_line().current_channel() == channel; }));
  channel->push_json(bas("a", "rapor.pdf", 3));
  channel->push_binary("abc");
  channel->push_json({{"t", "son"}, {"id", "a"}});
  const auto sent = replies(*channel, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Json({{"id", "a"}, {"t", "hazir"}}));
  EXPECT_EQ(sent[1].at("t"), "tamam");
  EXPECT_EQ(sent[1].at("ad"), "rapor.pdf");
  EXPECT_EQ(session_->status.lock()->dosyalar, std::vector<std::string>{"rapor.pdf"});
  // The folder it really went to, for the person's message and in the technician's answer.
  const std::string folder = (root_ / "gelen").lexically_normal().string();
  EXPECT_EQ(session_->status.lock()->dosya_klasoru, folder);
  EXPECT_EQ(sent[1].value("klasor", std::string()), folder);
  std::ifstream in(root_ / "gelen" / "rapor.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  channel->close();
  done.get();
  EXPECT_EQ(session_->file_line().current_channel(), nullptr);
}

// The 20 GiB limit belongs to the connection: closing and reopening "dosya" keeps the count (the
// connection's tally is handed to each of its channels), and only a new connection starts again
// from 0.
TEST_F(FileChannelTest, UploadLimitCountsPerConnection) {
  const auto serve = [&](std::shared_ptr<FakeDataChannel> channel,
                         std::shared_ptr<UploadTally> tally) {
    return asio::co_spawn(runtime().executor(),
                          file_channel_receiver(channel, session_, tools_, tally), asio::use_future);
  };
  auto link = std::make_shared<UploadTally>(dosya::MAX_CONNECTION_BYTES - 3);

  auto first = FakeDataChannel::fed("dosya");
  auto first_done = serve(first, link);
  first->push_json(bas("a", "bir.txt", 3));
  first->push_binary("abc");
  first->push_json({{"t", "son"}, {"id", "a"}});
  EXPECT_EQ(replies(*first, 2).at(1).at("t"), "tamam");
  first->close();
  first_done.get();

  auto second = FakeDataChannel::fed("dosya");
  auto second_done = serve(second, link);
  second->push_json(bas("b", "iki.txt", 1));
  EXPECT_EQ(replies(*second, 1).at(0),
            Json({{"id", "b"}, {"ileti", std::string(dosya::TEXT_CONNECTION_LIMIT)}, {"t", "hata"}}));
  second->close();
  second_done.get();

  auto fresh = FakeDataChannel::fed("dosya");
  auto fresh_done = serve(fresh, std::make_shared<UploadTally>(0));
  fresh->push_json(bas("c", "uc.txt", 1));
  EXPECT_EQ(replies(*fresh, 1).at(0), Json({{"id", "c"}, {"t", "hazir"}}));
  fresh->close();
  fresh_done.get();
}

TEST_F(FileChannelTest, AnswersToTheHostsOwnSendsGoToTheAnswerSlotOnly) {
  auto channel = FakeDataChannel::fed("dosya");
  auto done = start(channel);
  channel->push_json({{"t", "ver_hazir"}, {"id", "v1"}});
  channel->push_json({{"t", "ver_tamam"}, {"id", "v1"}, {"ad", "x"}});
  // "ver" itself is no answer: it reaches the receiver, which ignores it.
  channel->push_json({{"t", "ver"}, {"id", "v2"}});
  channel->push_text("{bozuk");
  channel->push_binary("sahipsiz parça");
  ASSERT_TRUE(eventually([&] { return channel->drained(); }));
  channel->push_json(bas("b", "x", 1));  // a reply marks that everything before was handled
  replies(*channel, 1);
  EXPECT_EQ(channel->sent_json().size(), 1u);
  EXPECT_EQ(session_->file_line().take_answer(), Json({{"t", "ver_tamam"}, {"id", "v1"}, {"ad", "x"}}));
  channel->close();
  done.get();
}

TEST_F(FileChannelTest, UploadsIntoAChosenFolderNeedTheGrantAndAValidPath) {
  auto channel = FakeDataChannel::fed("dosya");
  auto done = start(channel);
  const std::string chosen = (root_ / "secilen").string();
  // A transfer in progress survives the refusals.
  channel->push_json(bas("a", "gelen.txt", 2));
  channel->push_binary("a");
  Json folder_bas = bas("b", "yuklenen.txt", 2);
  folder_bas["klasor"] = chosen;
  channel->push_json(folder_bas);
  replies(*channel, 2);
  session_->explorer_permission.store(EXPLORER_ASKED);
  channel->push_json(folder_bas);
  replies(*channel, 3);
  session_->explorer_permission.store(EXPLORER_GRANTED);
  Json bad = folder_bas;
  bad["klasor"] = chosen + "/../..";
  channel->push_json(bad);
  bad["klasor"] = 5;
  channel->push_json(bad);
  bad["klasor"] = "goreli/klasor";
  channel->push_json(bad);
  channel->push_binary("b");
  channel->push_json({{"t", "son"}, {"id", "a"}});
  auto sent = replies(*channel, 7);
  ASSERT_EQ(sent.size(), 7u);
  const Json no_access = dosya::file_error_reply("b", TEXT_NO_FILE_ACCESS);
  const Json bad_folder = dosya::file_error_reply("b", TEXT_BAD_FOLDER);
  EXPECT_EQ(sent[1], no_access);
  EXPECT_EQ(sent[2], no_access);
  EXPECT_EQ(sent[3], bad_folder);
  EXPECT_EQ(sent[4], bad_folder);
  EXPECT_EQ(sent[5], bad_folder);
  EXPECT_EQ(sent[6].at("t"), "tamam");
  EXPECT_EQ(session_->status.lock()->gezgin_son, "");

  channel->push_json(folder_bas);
  channel->push_binary("yk");
  channel->push_json({{"t", "son"}, {"id", "b"}});
  sent = replies(*channel, 9);
  EXPECT_EQ(sent.at(7), Json({{"id", "b"}, {"t", "hazir"}}));
  EXPECT_EQ(sent.at(8).at("ad"), "yuklenen.txt");
  EXPECT_EQ(session_->status.lock()->gezgin_son, chosen + " klasörüne dosya yüklüyor");
  EXPECT_TRUE(fs::exists(root_ / "secilen" / "yuklenen.txt"));
  channel->close();
  done.get();
}

TEST_F(FileChannelTest, TheStatusKeepsTheLastTenSavedNames) {
  for (int i = 1; i <= 11; ++i) session_->file_saved("d" + std::to_string(i), "/k");
  const auto names = session_->status.lock()->dosyalar;
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "d2");
  EXPECT_EQ(names.back(), "d11");
}

TEST_F(FileChannelTest, ClosingMidTransferDeletesThePartialFileAndALateCloseKeepsTheNewChannel) {
  auto old_channel = FakeDataChannel::fed("dosya");
  auto old_done = start(old_channel);
  old_channel->push_json(bas("a", "yarim.bin", 10));
  old_channel->push_binary("12345");
  replies(*old_channel, 1);
  EXPECT_TRUE(fs::exists(root_ / "gelen" / "yarim.bin.brisundal-indiriliyor"));
  // A reconnection's channel registers itself before the old one's close arrives.
  auto new_channel = FakeDataChannel::fed("dosya");
  auto new_done = start(new_channel);
  ASSERT_TRUE(eventually([&] { return session_->file_line().current_channel() == new_channel; }));
  old_channel->close();
  old_done.get();
  EXPECT_FALSE(fs::exists(root_ / "gelen" / "yarim.bin.brisundal-indiriliyor"));
  EXPECT_EQ(session_->file_line().current_channel(), new_channel);
  new_channel->close();
  new_done.get();
  EXPECT_EQ(session_->file_line().current_channel(), nullptr);
}

}  // namespace
}  // namespace bz::dosya
