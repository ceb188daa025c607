// Throughput of the "dosya" file channel over a real WebRTC connection on loopback, against the
// raw data channel on the same kind of connection and against `sha256sum` of the same file, all
// in one run (three repeats each; MiB/s as min / median / max):
//   raw up      - the technician's 64 KiB messages counted by the host, nothing else
//   file up     - the same bytes as an upload: written to disk and hashed, until "tamam"
//   raw down    - the host's 64 KiB messages with the sender's flow control, counted by the peer
//   file down   - send_file_to_technician of the file: read, hashed and sent, until "ver_son"
//   sha256sum   - the system tool over the file (the cost of the digest alone)
// BZ_BENCH_MIB sets the size (default 64). Run it in a private network namespace.

#include <fcntl.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ev/dosya/file_send.h"
#include "ev/mod/file_channel.h"
#include "ortak/clock.h"
#include "ortak/json.h"
#include "ortak/runtime.h"
#include "webrtc_pair.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bz::Json;
using bz::testing::WebrtcPair;
using Clock = std::chrono::steady_clock;

constexpr std::size_t CHUNK = 65536;
constexpr int REPEATS = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Json next_text(WebrtcPair& pair) {
  for (;;) {
    auto m = pair.next(120'000ms);
    if (!m) throw std::runtime_error("no message from the host");
    if (m->text) return Json::parse(m->data);
  }
}

// The host's side of a raw connection: counts what arrives and can send plain frames.
struct RawHost {
  std::atomic<std::uint64_t> received{0};
  std::shared_ptr<bz::mod::DataChannel> channel;
  std::atomic<bool> ready{false};
};

asio::awaitable<void> drain(std::shared_ptr<bz::mod::DataChannel> channel,
                            std::shared_ptr<RawHost> host) {
  for (;;) {
    auto event = co_await channel->next_event();
    if (event.kind == bz::mod::ChannelEvent::Kind::CLOSED) co_return;
    host->received += event.data.size();
  }
}

asio::awaitable<bool> send_raw(std::shared_ptr<bz::mod::DataChannel> channel, std::uint64_t bytes) {
  std::vector<std::uint8_t> frame(CHUNK, 0x5a);
  for (std::uint64_t sent = 0; sent < bytes; sent += CHUNK) {
    while (channel->buffered_amount() > bz::dosya::SEND_BUFFER_LIMIT) co_await bz::async_sleep(1ms);
    auto sending = channel->send_binary(frame);
    if (!(co_await std::move(sending)).ok()) co_return false;
  }
  co_return true;
}

double raw_up(WebrtcPair& pair, RawHost& host, const std::string& data) {
  const std::uint64_t before = host.received.load();
  const auto start = Clock::now();
  for (std::size_t at = 0; at < data.size(); at += CHUNK) {
    pair.send_binary(data.data() + at, std::min(CHUNK, data.size() - at));
  }
  while (host.received.load() - before < data.size()) std::this_thread::sleep_for(100us);
  return seconds_since(start);
}

double raw_down(WebrtcPair& pair, RawHost& host, std::uint64_t bytes) {
  const auto start = Clock::now();
  asio::co_spawn(bz::runtime().executor(), send_raw(host.channel, bytes), asio::detached);
  std::uint64_t got = 0;
  while (got < bytes) {
    auto m = pair.next(120'000ms);
    if (!m) throw std::runtime_error("raw frames stopped");
    got += m->data.size();
  }
  return seconds_since(start);
}

double file_up(WebrtcPair& pair, const std::string& data, int round) {
  const std::string id = "y" + std::to_string(round);
  const auto start = Clock::now();
  pair.send_text(bz::dump_json(
      Json{{"t", "bas"}, {"id", id}, {"ad", "olcum.bin"}, {"boyut", data.size()}}));
  if (next_text(pair).at("t") != "hazir") throw std::runtime_error("upload refused");
  for (std::size_t at = 0; at < data.size(); at += CHUNK) {
    pair.send_binary(data.data() + at, std::min(CHUNK, data.size() - at));
  }
  pair.send_text(bz::dump_json(Json{{"t", "son"}, {"id", id}}));
  if (next_text(pair).at("t") != "tamam") throw std::runtime_error("upload failed");
  return seconds_since(start);
}

double file_down(WebrtcPair& pair, std::shared_ptr<bz::mod::SupportSession> session,
                 const fs::path& file) {
  const auto start = Clock::now();
  bz::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  asio::co_spawn(
      bz::runtime().executor(),
      [](std::shared_ptr<bz::mod::SupportSession> s, bz::UniqueFd f) -> asio::awaitable<void> {
        auto sending = bz::dosya::send_file_to_technician(std::move(s), "olcum.bin", std::move(f),
                                                          false);
        (void)co_await std::move(sending);
      }(session, std::move(fd)),
      asio::detached);
  const Json offer = next_text(pair);
  const std::string id = offer.at("id");
  pair.send_text(bz::dump_json(Json{{"t", "ver_hazir"}, {"id", id}}));
  for (;;) {
    auto m = pair.next(120'000ms);
    if (!m) throw std::runtime_error("download stopped");
    if (m->text) break;  // "ver_son"
  }
  const double took = seconds_since(start);
  pair.send_text(bz::dump_json(Json{{"t", "ver_tamam"}, {"id", id}}));
  while (session->file_send_running.load() != 0) std::this_thread::sleep_for(1ms);
  return took;
}

double sha256sum(const fs::path& file) {
  const auto start = Clock::now();
  const std::string command = "sha256sum '" + file.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sha256sum failed");
  return seconds_since(start);
}

void report(const std::string& what, std::vector<double> seconds, double mib) {
  std::vector<double> rates;
  for (double s : seconds) rates.push_back(mib / s);
  std::sort(rates.begin(), rates.end());
  std::printf("%-10s %8.1f %8.1f %8.1f MiB/s\n", what.c_str(), rates.front(),
              rates[rates.size() / 2], rates.back());
}

}  // namespace

int main() {
  const char* size_env = std::getenv("BZ_BENCH_MIB");
  const std::size_t mib = size_env ? std::strtoul(size_env, nullptr, 10) : 64;
  std::string data(mib * 1048576, '\0');
  std::mt19937_64 generator(7);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const std::uint64_t v = generator();
    std::memcpy(data.data() + i, &v, 8);
  }
  const fs::path folder = fs::temp_directory_path() / ("bz-dosya-olcum-" + std::to_string(::getpid()));
  fs::create_directories(folder / "gelen");
  const fs::path file = folder / "olcum.bin";
  std::ofstream(file, std::ios::binary) << data;

  // Both connections stay up while the measurements alternate, so neither kind gets a warmer
  // connection or a quieter machine than the other.
  auto raw = std::make_shared<RawHost>();
  WebrtcPair raw_pair([raw](std::shared_ptr<bz::mod::DataChannel> channel) {
    raw->channel = channel;
    asio::co_spawn(bz::runtime().executor(), drain(channel, raw), asio::detached);
    raw->ready = true;
  });
  raw_pair.connect();
  while (!raw->ready.load()) std::this_thread::sleep_for(1ms);

  auto session = std::make_shared<bz::mod::SupportSession>(bz::mod::SessionOptions{});
  session->status.lock()->asama = "bagli";
  bz::mod::FileChannelTools tools;
  tools.receive.incoming_folder = [f = folder / "gelen"]() -> bz::Result<fs::path> { return f; };
  WebrtcPair file_pair([session, tools](std::shared_ptr<bz::mod::DataChannel> channel) {
    asio::co_spawn(bz::runtime().executor(),
                   bz::mod::file_channel_receiver(std::move(channel), session, tools),
                   asio::detached);
  });
  file_pair.connect();
  while (!*session->file_channel.lock()) std::this_thread::sleep_for(1ms);

  std::vector<double> t_raw_up, t_file_up, t_raw_down, t_file_down, t_sum;
  for (int i = 0; i < REPEATS; ++i) {
    t_raw_up.push_back(raw_up(raw_pair, *raw, data));
    t_file_up.push_back(file_up(file_pair, data, i));
    fs::remove_all(folder / "gelen");
    fs::create_directories(folder / "gelen");
    t_raw_down.push_back(raw_down(raw_pair, *raw, data.size()));
    t_file_down.push_back(file_down(file_pair, session, file));
    t_sum.push_back(sha256sum(file));
  }
  raw_pair.close();
  file_pair.close();
  while (*session->file_channel.lock()) std::this_thread::sleep_for(1ms);
  fs::remove_all(folder);

  std::printf("file channel throughput, %zu MiB, %d repeats     min   median      max\n", mib,
              REPEATS);
  report("raw up", t_raw_up, static_cast<double>(mib));
  report("file up", t_file_up, static_cast<double>(mib));
  report("raw down", t_raw_down, static_cast<double>(mib));
  report("file down", t_file_down, static_cast<double>(mib));
  report("sha256sum", t_sum, static_cast<double>(mib));
  return 0;
}
