// Files cross a real WebRTC connection both ways: the technician (a plain webrtcbin) uploads over
// "dosya" into the host's receiver and downloads what the host sends, and both sides' SHA-256
// digests of the bytes agree with the file's.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <vector>

#include "ev/dosya/file_send.h"
#include "ev/dosya/file_channel.h"
#include "ev/mod/support_session.h"
#include "ortak/json.h"
#include "ortak/runtime.h"
#include "ortak/sha256.h"
#include "temp_folder.h"
#include "webrtc_pair.h"

namespace bz::dosya {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempFolder;
using testing::WebrtcPair;

std::string random_data(std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = generator();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) data[i + k] = static_cast<char>(v >> (8 * k));
  }
  return data;
}

Json next_text(WebrtcPair& pair) {
  for (;;) {
    auto m = pair.next();
    if (!m) throw std::runtime_error("no message from the host");
    if (m->text) return Json::parse(m->data);
  }
}

struct HostSide {
  std::shared_ptr<mod::SupportSession> session =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  dosya::FileChannelTools tools;
  std::mutex mutex;
  std::vector<std::future<void>> receivers;
};

TEST(FileChannelOverWebrtc, LargeFilesCrossBothWaysWithMatchingDigests) {
  TempFolder folder;
  auto host = std::make_shared<HostSide>();
  host->session->status.lock()->asama = mod::Stage::connected;
  host->tools.receive.incoming_folder = [f = folder.path()]() -> Result<fs::path> {
    return f / "gelen";
  };
  WebrtcPair pair([host](std::shared_ptr<mod::DataChannel> channel) {
    auto done = asio::co_spawn(runtime().executor(),
                               dosya::file_channel_receiver(std::move(channel), host->session,
                                                          host->tools),
                               asio::use_future);
    std::lock_guard lock(host->mutex);
    host->receivers.push_back(std::move(done));
  });
  pair.connect();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!host->session->file_line().current_channel() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(host->session->file_line().current_channel());

  // Up: the technician's upload, in 64 KiB messages.
  const std::string up = random_data(24 * 1048576 + 5, 1);
  pair.send_text(dump_json(Json{{"t", "bas"}, {"id", "y1"}, {"ad", "yukari.bin"}, {"boyut", up.size()}}));
  ASSERT_EQ(next_text(pair), Json({{"id", "y1"}, {"t", "hazir"}}));
  for (std::size_t at = 0; at < up.size(); at += 65536) {
    pair.send_binary(up.data() + at, std::min<std::size_t>(65536, up.size() - at));
  }
  pair.send_text(R"({"t":"son","id":"y1"})");
  const Json done = next_text(pair);
  EXPECT_EQ(done.at("t"), "tamam");
  EXPECT_EQ(done.at("sha256"), sha256_hex(up));
  EXPECT_TRUE(read_file(folder.path() / "gelen" / "yukari.bin") == up);
  EXPECT_EQ(host->session->status.lock()->dosyalar, std::vector<std::string>{"yukari.bin"});

  // The channel tells what it still holds: a burst of 16 MiB queues up and then drains.
  auto channel = host->session->file_line().current_channel();
  auto burst = asio::co_spawn(
      runtime().executor(),
      [](std::shared_ptr<mod::DataChannel> c) -> asio::awaitable<std::uint64_t> {
        for (int i = 0; i < 256; ++i) {
          auto sending = c->send_binary(std::vector<std::uint8_t>(65536, 7));
          (void)co_await std::move(sending);
        }
        co_return c->buffered_amount();
      }(channel),
      asio::use_future);
  ASSERT_EQ(burst.wait_for(30s), std::future_status::ready);
  EXPECT_GT(burst.get(), 0u);
  std::size_t drained = 0;
  while (drained < 256 * 65536) {
    auto m = pair.next();
    ASSERT_TRUE(m);
    ASSERT_FALSE(m->text);
    drained += m->data.size();
  }
  const auto drain_until = std::chrono::steady_clock::now() + 10s;
  while (channel->buffered_amount() > 0 && std::chrono::steady_clock::now() < drain_until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(channel->buffered_amount(), 0u);
  channel.reset();

  // Down: the host's send, answered as the technician's page answers it.
  const std::string down = random_data(24 * 1048576 + 17, 2);
  testing::write_file(folder.path() / "asagi.bin", down);
  UniqueFd file(::open((folder.path() / "asagi.bin").c_str(), O_RDONLY | O_CLOEXEC));
  auto sending = asio::co_spawn(
      runtime().executor(),
      [](std::shared_ptr<mod::SupportSession> s, UniqueFd f) -> asio::awaitable<std::string> {
        auto r = co_await send_file_to_technician(std::move(s), "asagi.bin", std::move(f), false);
        co_return r ? *r : "hata: " + r.error();
      }(host->session, std::move(file)),
      asio::use_future);
  const Json offer = next_text(pair);
  ASSERT_EQ(offer.at("t"), "ver");
  EXPECT_EQ(offer.at("boyut"), down.size());
  const std::string id = offer.at("id");
  pair.send_text(dump_json(Json{{"t", "ver_hazir"}, {"id", id}}));
  Sha256 digest;
  std::string received;
  Json end;
  while (end.is_null()) {
    auto m = pair.next();
    ASSERT_TRUE(m);
    if (m->text) {
      end = Json::parse(m->data);
    } else {
      EXPECT_LE(m->data.size(), 65536u);
      digest.update(m->data);
      received += m->data;
    }
  }
  ASSERT_EQ(end.at("t"), "ver_son");
  const std::string mine = digest.finish_hex();
  EXPECT_EQ(end.at("sha256"), mine);
  EXPECT_EQ(mine, sha256_hex(down));
  EXPECT_TRUE(received == down);
  pair.send_text(dump_json(Json{{"t", "ver_tamam"}, {"id", id}, {"ad", "asagi (2).bin"}}));
  ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(sending.get(), "✓ asagi (2).bin gönderildi — karşıda İndirilenler\\Brisundal Duzu");

  pair.close();
  std::vector<std::future<void>> receivers;
  {
    std::lock_guard lock(host->mutex);
    receivers = std::move(host->receivers);
  }
  for (auto& r : receivers) ASSERT_EQ(r.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(host->session->file_line().current_channel());
}

}  // namespace
}  // namespace bz::dosya
