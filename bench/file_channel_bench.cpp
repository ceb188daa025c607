// Throughput of the "dosya" file channel over real WebRTC connections on loopback, all in one run,
// the kinds interleaved round by round with the load average beside each figure (three rounds;
// MiB/s as min / median / max):
//   raw up       - a webrtcbin technician's 64 KiB messages counted by the host, nothing else
//   file up      - the same bytes as an upload: written to disk and hashed, until "tamam", whose
//                  SHA-256 must be the data's
//   raw down     - the host's 64 KiB messages with the sender's flow control, counted by the peer
//   file down    - send_file_to_technician of the file: read, hashed and sent, until "ver_son",
//                  whose SHA-256 must be the file's
//   chromium up  - an upload from a Chromium page (the remote-view page's 64 KiB slices and flow
//                  control) to the host, until "tamam" with the right SHA-256
//   chromium down- send_file_to_technician to that page, until the page has every byte, has
//                  checked "ver_son"'s SHA-256 and answered "ver_tamam"
//   reference    - two Chromium pages, the same 64 KiB messages and flow control, first to last
//                  message at the receiver (the same transfer without the host)
//   sha256sum    - the system tool over the file (the cost of the digest alone)
// BZ_BENCH_MIB sets the size (default 64), BZ_BENCH_ROUNDS the rounds (default 3), BZ_BENCH_KINDS
// a comma-separated list of the kinds to measure (default all; for profiling one of them),
// BZ_BENCH_CHROMIUM_SCRIPT the page script (without it the Chromium kinds are left out, which is
// said). Run it in a private network namespace. Exits 1 when any kind fails to measure.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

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
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chromium_pages.h"
#include "ev/dosya/file_channel.h"
#include "ev/dosya/file_send.h"
#include "ev/mod/support_session.h"
#include "ortak/clock.h"
#include "ortak/json.h"
#include "ortak/runtime.h"
#include "ortak/sha256.h"
#include "webrtc_pair.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bz::Json;
using bz::testing::WebrtcPair;
using Clock = std::chrono::steady_clock;

constexpr std::size_t CHUNK = 65536;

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
  const auto end = Clock::now() + 120s;
  while (host.received.load() - before < data.size()) {
    if (Clock::now() > end) throw std::runtime_error("raw frames stopped");
    std::this_thread::sleep_for(100us);
  }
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

double file_up(WebrtcPair& pair, const std::string& data, const std::string& digest, int round) {
  const std::string id = "y" + std::to_string(round);
  const auto start = Clock::now();
  pair.send_text(
      bz::dump_json(Json{{"t", "bas"}, {"id", id}, {"ad", "olcum.bin"}, {"boyut", data.size()}}));
  if (next_text(pair).at("t") != "hazir") throw std::runtime_error("upload refused");
  for (std::size_t at = 0; at < data.size(); at += CHUNK) {
    pair.send_binary(data.data() + at, std::min(CHUNK, data.size() - at));
  }
  pair.send_text(bz::dump_json(Json{{"t", "son"}, {"id", id}}));
  const Json done = next_text(pair);
  if (done.at("t") != "tamam") throw std::runtime_error("upload failed");
  if (done.at("sha256") != digest) throw std::runtime_error("upload's SHA-256 differs");
  return seconds_since(start);
}

// Starts send_file_to_technician of `file` in the session.
void start_send(std::shared_ptr<bz::mod::SupportSession> session, const fs::path& file) {
  bz::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw std::runtime_error("cannot open the file");
  asio::co_spawn(
      bz::runtime().executor(),
      [](std::shared_ptr<bz::mod::SupportSession> s, bz::UniqueFd f) -> asio::awaitable<void> {
        auto sending =
            bz::dosya::send_file_to_technician(std::move(s), "olcum.bin", std::move(f), false);
        (void)co_await std::move(sending);
      }(std::move(session), std::move(fd)),
      asio::detached);
}

// Waits for the send's outcome (written after the running flag drops); throws unless it succeeded.
void wait_send_end(bz::mod::SupportSession& session) {
  const auto end = Clock::now() + 120s;
  for (;;) {
    {
      const auto status = session.status.lock();
      if (status->gonderim_bitti && !session.file_line().send_running()) {
        if (status->gonderim.rfind("✓", 0) != 0) {
          throw std::runtime_error("send failed: " + status->gonderim);
        }
        return;
      }
    }
    if (Clock::now() > end) throw std::runtime_error("the send did not end");
    std::this_thread::sleep_for(1ms);
  }
}

double file_down(WebrtcPair& pair, std::shared_ptr<bz::mod::SupportSession> session,
                 const fs::path& file, const std::string& digest) {
  const auto start = Clock::now();
  start_send(session, file);
  const Json offer = next_text(pair);
  const std::string id = offer.at("id");
  pair.send_text(bz::dump_json(Json{{"t", "ver_hazir"}, {"id", id}}));
  std::uint64_t got = 0;
  for (;;) {
    auto m = pair.next(120'000ms);
    if (!m) throw std::runtime_error("download stopped");
    if (!m->text) {
      got += m->data.size();
      continue;
    }
    const Json end = Json::parse(m->data);
    if (end.at("t") != "ver_son") throw std::runtime_error("download failed: " + m->data);
    if (end.at("sha256") != digest) throw std::runtime_error("download's SHA-256 differs");
    break;
  }
  const double took = seconds_since(start);
  if (got != fs::file_size(file)) throw std::runtime_error("download incomplete");
  pair.send_text(bz::dump_json(Json{{"t", "ver_tamam"}, {"id", id}}));
  wait_send_end(*session);
  return took;
}

double sha256sum(const fs::path& file) {
  const auto start = Clock::now();
  const std::string command = "sha256sum '" + file.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sha256sum failed");
  return seconds_since(start);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

// UDP datagrams the kernel dropped for a full socket receive buffer in this network namespace
// (SCTP then resends them after a wait); -1 when it cannot be read.
long long udp_receive_drops() {
  std::ifstream in("/proc/net/snmp");
  std::string names;
  std::string values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("Udp:", 0) != 0) continue;
    std::istringstream n(names);
    std::istringstream v(values);
    std::string name;
    std::string value;
    while (n >> name && v >> value) {
      if (name == "RcvbufErrors") return std::stoll(value);
    }
  }
  return -1;
}

constexpr const char* KINDS[] = {"raw up",      "file up",       "raw down",  "file down",
                                 "chromium up", "chromium down", "reference", "sha256sum"};

// The kinds BZ_BENCH_KINDS names; all when it is not set. A name that is no kind throws, so that a
// misspelt list cannot end the run having measured nothing.
std::vector<std::string> wanted_kinds() {
  const char* kinds = std::getenv("BZ_BENCH_KINDS");
  if (kinds == nullptr) return {std::begin(KINDS), std::end(KINDS)};
  std::vector<std::string> wanted;
  std::istringstream list(kinds);
  for (std::string name; std::getline(list, name, ',');) {
    if (std::find(std::begin(KINDS), std::end(KINDS), name) == std::end(KINDS)) {
      throw std::runtime_error("BZ_BENCH_KINDS names no kind \"" + name + "\"");
    }
    wanted.push_back(name);
  }
  if (wanted.empty()) throw std::runtime_error("BZ_BENCH_KINDS names no kind");
  return wanted;
}

bool kind_wanted(const std::string& kind) {
  static const std::vector<std::string> wanted = wanted_kinds();
  return std::find(wanted.begin(), wanted.end(), kind) != wanted.end();
}

// One kind's runs: MiB/s and the one-minute load average when each ended.
struct Runs {
  std::vector<double> rates;
  std::vector<std::string> loads;
};

// Times `measure` (seconds for `mib` MiB), prints the round's figure and keeps it.
void measure_into(Runs& runs, const std::string& what, double mib,
                  const std::function<double()>& measure) {
  if (!kind_wanted(what)) return;
  const long long drops_before = udp_receive_drops();
  const double rate = mib / measure();
  runs.rates.push_back(rate);
  runs.loads.push_back(load_average());
  std::printf("  %-14s %8.1f MiB/s  (load %s, UDP datagrams dropped %lld)\n", what.c_str(), rate,
              runs.loads.back().c_str(), udp_receive_drops() - drops_before);
  std::fflush(stdout);
}

void report(const std::string& what, const Runs& runs) {
  std::vector<double> rates = runs.rates;
  std::sort(rates.begin(), rates.end());
  std::string loads;
  for (const auto& l : runs.loads) loads += (loads.empty() ? "" : " ") + l;
  std::printf("%-14s %8.1f %8.1f %8.1f MiB/s   load %s\n", what.c_str(), rates.front(),
              rates[rates.size() / 2], rates.back(), loads.c_str());
}

// The host's side of the Chromium page's connection: the program's adapter with the file channel
// of its own session.
struct ChromiumHost {
  std::shared_ptr<bz::mod::SupportSession> session;
  std::unique_ptr<bz::testing::HostAnswerer> host;
};

ChromiumHost connect_chromium(bz::bench::ChromiumPages& pages,
                              const bz::dosya::FileChannelTools& tools) {
  ChromiumHost c;
  c.session = std::make_shared<bz::mod::SupportSession>(bz::mod::SessionOptions{});
  c.session->status.lock()->asama = bz::mod::Stage::connected;
  c.host = std::make_unique<bz::testing::HostAnswerer>(
      [session = c.session, tools](std::shared_ptr<bz::mod::DataChannel> channel) {
        asio::co_spawn(bz::runtime().executor(),
                       bz::dosya::file_channel_receiver(std::move(channel), session, tools),
                       asio::detached);
      },
      "dosya");
  const Json offer = pages.call(Json{{"komut", "teklif"}});
  pages.call(Json{{"komut", "yanit"}, {"sdp", c.host->answer(offer.at("sdp").get<std::string>())}});
  const auto end = Clock::now() + 30s;
  while (!c.session->file_line().current_channel()) {
    if (Clock::now() > end) throw std::runtime_error("the host got no channel from Chromium");
    std::this_thread::sleep_for(1ms);
  }
  return c;
}

double chromium_up(bz::bench::ChromiumPages& pages, std::size_t bytes, int round) {
  const auto start = Clock::now();
  pages.call(Json{{"komut", "yukle"}, {"bayt", bytes}, {"id", "k" + std::to_string(round)}});
  return seconds_since(start);
}

double chromium_down(bz::bench::ChromiumPages& pages, ChromiumHost& c, const fs::path& file,
                     const std::string& digest) {
  pages.call(Json{{"komut", "indir"}});
  const auto start = Clock::now();
  start_send(c.session, file);
  const Json got = pages.call(Json{{"komut", "indirildi"}});
  const double took = seconds_since(start);
  if (got.at("sha256") != digest) throw std::runtime_error("Chromium's SHA-256 differs");
  wait_send_end(*c.session);
  return took;
}

double reference(bz::bench::ChromiumPages& pages, std::size_t bytes) {
  return pages.call(Json{{"komut", "referans"}, {"bayt", bytes}}).at("saniye").get<double>();
}

int run() {
  (void)kind_wanted(KINDS[0]);  // a wrong BZ_BENCH_KINDS fails before anything starts
  const char* size_env = std::getenv("BZ_BENCH_MIB");
  const std::size_t mib = size_env ? std::strtoul(size_env, nullptr, 10) : 64;
  const char* rounds_env = std::getenv("BZ_BENCH_ROUNDS");
  const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 3;
  const char* script = std::getenv("BZ_BENCH_CHROMIUM_SCRIPT");
  std::string data(mib * 1048576, '\0');
  std::mt19937_64 generator(7);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const std::uint64_t v = generator();
    std::memcpy(data.data() + i, &v, 8);
  }
  const std::string digest = bz::sha256_hex(data);
  const fs::path folder =
      fs::temp_directory_path() / ("bz-dosya-olcum-" + std::to_string(::getpid()));
  fs::create_directories(folder / "gelen");
  const fs::path file = folder / "olcum.bin";
  std::ofstream(file, std::ios::binary) << data;
  const auto fresh_incoming = [&] {
    fs::remove_all(folder / "gelen");
    fs::create_directories(folder / "gelen");
  };

  // Every connection stays up while the measurements alternate, so no kind gets a warmer
  // connection or a quieter machine than another.
  auto raw = std::make_shared<RawHost>();
  WebrtcPair raw_pair([raw](std::shared_ptr<bz::mod::DataChannel> channel) {
    raw->channel = channel;
    asio::co_spawn(bz::runtime().executor(), drain(channel, raw), asio::detached);
    raw->ready = true;
  });
  raw_pair.connect();
  while (!raw->ready.load()) std::this_thread::sleep_for(1ms);

  auto session = std::make_shared<bz::mod::SupportSession>(bz::mod::SessionOptions{});
  session->status.lock()->asama = bz::mod::Stage::connected;
  bz::dosya::FileChannelTools tools;
  tools.receive.incoming_folder = [f = folder / "gelen"]() -> bz::Result<fs::path> { return f; };
  WebrtcPair file_pair([session, tools](std::shared_ptr<bz::mod::DataChannel> channel) {
    asio::co_spawn(bz::runtime().executor(),
                   bz::dosya::file_channel_receiver(std::move(channel), session, tools),
                   asio::detached);
  });
  file_pair.connect();
  while (!session->file_line().current_channel()) std::this_thread::sleep_for(1ms);

  std::unique_ptr<bz::bench::ChromiumPages> pages;
  ChromiumHost chromium;
  if (script != nullptr) {
    pages = std::make_unique<bz::bench::ChromiumPages>(script);
    pages->call(Json{{"komut", "hazirla"}});
    chromium = connect_chromium(*pages, tools);
  }

  const double size = static_cast<double>(mib);
  std::map<std::string, Runs> runs;
  for (int i = 0; i < rounds; ++i) {
    std::printf("round %d\n", i + 1);
    measure_into(runs["raw up"], "raw up", size, [&] { return raw_up(raw_pair, *raw, data); });
    measure_into(runs["file up"], "file up", size,
                 [&] { return file_up(file_pair, data, digest, i); });
    fresh_incoming();
    measure_into(runs["raw down"], "raw down", size,
                 [&] { return raw_down(raw_pair, *raw, data.size()); });
    measure_into(runs["file down"], "file down", size,
                 [&] { return file_down(file_pair, session, file, digest); });
    if (pages) {
      measure_into(runs["chromium up"], "chromium up", size,
                   [&] { return chromium_up(*pages, data.size(), i); });
      fresh_incoming();
      measure_into(runs["chromium down"], "chromium down", size,
                   [&] { return chromium_down(*pages, chromium, file, digest); });
      measure_into(runs["reference"], "reference", size,
                   [&] { return reference(*pages, data.size()); });
    }
    measure_into(runs["sha256sum"], "sha256sum", size, [&] { return sha256sum(file); });
  }
  if (chromium.host) chromium.host->close();
  pages.reset();
  raw_pair.close();
  file_pair.close();
  while (session->file_line().current_channel()) std::this_thread::sleep_for(1ms);
  fs::remove_all(folder);

  std::printf("file channel throughput, %zu MiB, %d rounds         min   median      max\n", mib,
              rounds);
  for (const char* kind : KINDS) {
    if (runs.count(kind) && !runs[kind].rates.empty()) report(kind, runs[kind]);
  }
  // The goals, by medians of this run: the page's transfers against two Chromium pages, the plain
  // peer's in MiB/s.
  const auto measured = [&](const char* kind) {
    return runs.count(kind) && !runs[kind].rates.empty();
  };
  const auto median = [&](const char* kind) {
    std::vector<double> rates = runs[kind].rates;
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
  };
  if (measured("reference") && measured("chromium down") && measured("chromium up")) {
    std::printf("chromium down / reference %.2f, chromium up / reference %.2f (goal >= 1.5 both)\n",
                median("chromium down") / median("reference"),
                median("chromium up") / median("reference"));
  }
  if (measured("file down") && measured("file up")) {
    std::printf("plain peer: file down %.1f, file up %.1f MiB/s (goal >= 40 both)\n",
                median("file down"), median("file up"));
  }
  if (script == nullptr) {
    std::printf("(no BZ_BENCH_CHROMIUM_SCRIPT: Chromium and its reference were not measured)\n");
  }
  std::printf("Absolute MiB/s move with the machine's load; compare kinds within one run.\n");
  return 0;
}

}  // namespace

int main() {
  // A Chromium script that died must fail the run, not end it with SIGPIPE unexplained.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run();
  } catch (const std::exception& e) {
    std::printf("file channel benchmark failed to measure: %s\n", e.what());
    return 1;
  }
}
