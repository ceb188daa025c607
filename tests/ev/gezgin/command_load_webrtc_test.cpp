// A technician floods one connection's explorer channel with 200 long commands over a real
// WebRTC connection on loopback (both ends' webrtcbin). Four run, the rest are refused at once;
// meanwhile a new connection still opens and its upload's "hazir" comes promptly, since the
// commands hold no thread that signalling or file work need; when the flooding connection ends,
// none of its commands' processes keeps running. The figures (times, refusals) are printed for
// the record; the checks use limits far above them and far below the stall this guards against.
// Large replies of commands that end together arrive one after another, each whole; the same
// large replies asked for again and again on busy CPUs arrive byte for byte as sent.

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../dosya/temp_folder.h"
#include "../dosya/webrtc_pair.h"
#include "ev/gezgin/explorer_commands.h"
#include "ev/gezgin/wire_path.h"
#include "ev/dosya/file_channel.h"
#include "explorer_webrtc_host.h"
#include "large_replies.h"
#include "ortak/json.h"
#include "ortak/runtime.h"

namespace bz::gezgin {
namespace {

namespace fs = std::filesystem;
using bz::testing::WebrtcPair;
using testing::large_asks;
using testing::LargeAsk;
using testing::read_reply;
using testing::ReceivedReply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A length no other program on the machine sleeps for, so its processes can be counted.
// About 20 s, its fraction this process's id, so that the count never includes the commands of
// another copy of this test running at the same time.
const std::string& sleep_mark() {
  static const std::string mark = "20." + std::to_string(::getpid());
  return mark;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Running processes whose command line is exactly "sleep <sleep_mark()>".
int marked_sleeps() {
  int count = 0;
  const std::string wanted = std::string("sleep") + '\0' + sleep_mark() + '\0';
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str() == wanted) ++count;
  }
  return count;
}

Json next_text(WebrtcPair& pair, std::chrono::milliseconds limit) {
  auto m = pair.next(limit);
  if (!m) throw std::runtime_error("no message from the host");
  if (!m->text) throw std::runtime_error("binary where text was expected");
  return Json::parse(m->data);
}

// A new connection carrying "dosya", measured from the offer to the channel's opening, and the
// time from its upload's "bas" to "hazir".
struct UploadFigures {
  double connect_s = 0;
  double ready_s = 0;
};

UploadFigures connect_and_start_upload(const std::shared_ptr<testing::ExplorerHost>& host,
                                       const dosya::FileChannelTools& file_tools, const char* id) {
  WebrtcPair pair([host, file_tools](std::shared_ptr<mod::DataChannel> channel) {
    auto done = asio::co_spawn(
        runtime().executor(),
        dosya::file_channel_receiver(std::move(channel), host->session, file_tools),
        asio::use_future);
    std::lock_guard lock(host->mutex);
    host->tasks.push_back(std::move(done));
  });
  UploadFigures figures;
  const auto offered = Clock::now();
  pair.connect();
  figures.connect_s = seconds_since(offered);
  // The receiver takes the channel as the session's once it starts; ask only then.
  const auto until = Clock::now() + 20s;
  while (!host->session->file_line().current_channel() && Clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  const auto asked = Clock::now();
  pair.send_text(dump_json(Json{{"t", "bas"}, {"id", id}, {"ad", std::string(id) + ".bin"},
                                {"boyut", 3}}));
  const Json ready = next_text(pair, 60s);
  figures.ready_s = seconds_since(asked);
  EXPECT_EQ(ready, Json({{"id", id}, {"t", "hazir"}}));
  pair.close();
  // The next connection's receiver takes the channel afresh.
  const auto gone = Clock::now() + 20s;
  while (host->session->file_line().current_channel() && Clock::now() < gone) {
    std::this_thread::sleep_for(5ms);
  }
  return figures;
}

TEST(CommandLoadOverWebrtc, FloodIsRefusedAndLeavesUploadsConnectionsAndNoProcesses) {
  ASSERT_EQ(marked_sleeps(), 0) << "a sleep of an earlier run is still there";
  bz::testing::TempFolder folder;
  auto host = testing::ExplorerHost::on(folder.path());
  host->session->status.lock()->asama = mod::Stage::connected;
  dosya::FileChannelTools file_tools;
  file_tools.receive.incoming_folder = [f = folder.path()]() -> Result<fs::path> {
    return f / "gelen";
  };

  const UploadFigures quiet = connect_and_start_upload(host, file_tools, "sakin");

  WebrtcPair flooding(testing::ExplorerHost::fronts(host), "gezgin");
  flooding.connect();

  constexpr int COMMANDS = 200;
  const auto sent = Clock::now();
  for (int i = 0; i < COMMANDS; ++i) {
    flooding.send_text(dump_json(Json{{"t", "komut"},
                                      {"id", "k" + std::to_string(i)},
                                      {"komut", std::string("sleep ") + sleep_mark()}}));
  }
  // The refusals are read for a while only, so that where commands queued instead the upload
  // below is asked while they still hold the queue.
  int refused = 0;
  double last_refusal_s = 0;
  const auto refusals_until = sent + 15s;
  while (refused < COMMANDS - 4 && Clock::now() < refusals_until) {
    auto m = flooding.next(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(refusals_until - Clock::now(), Clock::duration::zero())));
    if (!m) break;
    const Json reply = Json::parse(m->data);
    if (reply.value("t", "") == "hata" &&
        reply.value("ileti", "") == std::string(TEXT_TOO_MANY_COMMANDS)) {
      ++refused;
      last_refusal_s = seconds_since(sent);
    } else {
      ADD_FAILURE() << "unexpected reply " << m->data;
    }
  }
  EXPECT_EQ(refused, COMMANDS - 4);
  // Their processes start on threads of their own; wait for all four.
  const auto started_until = Clock::now() + 15s;
  while (marked_sleeps() < 4 && Clock::now() < started_until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(marked_sleeps(), 4);

  const UploadFigures loaded = connect_and_start_upload(host, file_tools, "yuklu");
  // The stall this guards against lasted as long as the commands (tens of seconds).
  EXPECT_LT(loaded.ready_s, 10.0);
  EXPECT_LT(loaded.connect_s, 15.0);
  EXPECT_EQ(marked_sleeps(), 4) << "the commands were still running during the upload";

  const auto ended = Clock::now();
  flooding.close();
  const auto gone_until = Clock::now() + 15s;
  while (marked_sleeps() > 0 && Clock::now() < gone_until) std::this_thread::sleep_for(20ms);
  const double gone_s = seconds_since(ended);
  EXPECT_EQ(marked_sleeps(), 0) << "a command's process outlived its connection";
  // The first connection of the process also pays for setting WebRTC up; this one does not.
  const UploadFigures after = connect_and_start_upload(host, file_tools, "sonra");

  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf(
      "[figures] refused %d of %d, the last refusal %.3f s after the first command was sent\n"
      "[figures] without commands, first connection: connection %.3f s, upload hazir %.3f s\n"
      "[figures] without commands, after the flood: connection %.3f s, upload hazir %.3f s\n"
      "[figures] with 4 running and %d refused: connection %.3f s, upload hazir %.3f s\n"
      "[figures] sleeps gone %.3f s after the connection closed\n"
      "[figures] load average %.2f %.2f %.2f\n",
      refused, COMMANDS, last_refusal_s, quiet.connect_s, quiet.ready_s, after.connect_s,
      after.ready_s, refused,
      loaded.connect_s, loaded.ready_s, gone_s, load[0], load[1], load[2]);

  host->expect_tasks_end();
}

// Busy loops on every core this process may run on, for the object's life: one child process
// each, spinning until it is killed (also when this process dies first).
class BusyLoops {
 public:
  BusyLoops() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    for (int i = 0; i < cores; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (const pid_t pid : children_) ::kill(pid, SIGKILL);
    for (const pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;
  std::size_t count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

// The host's explorer channel as the front sees it, recording every text it hands over whole:
// a header's pieces are joined back to the text they carry, so what the technician reads can be
// compared with it byte for byte.
class RecordingChannel final : public mod::DataChannel {
 public:
  explicit RecordingChannel(std::shared_ptr<mod::DataChannel> real) : real_(std::move(real)) {}
  std::optional<std::string> label() const override { return real_->label(); }
  asio::awaitable<Result<void>> send_text(std::string text) override {
    record(text, true);
    co_return co_await real_->send_text(std::move(text));
  }
  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) override {
    record(std::string(data.begin(), data.end()), false);
    co_return co_await real_->send_binary(std::move(data));
  }
  asio::awaitable<mod::ChannelEvent> next_event() override { return real_->next_event(); }
  void close() override { real_->close(); }
  std::uint64_t buffered_amount() const override { return real_->buffered_amount(); }
  std::size_t max_message_size() const override { return real_->max_message_size(); }

  // The texts handed over so far, in order.
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  void record(std::string data, bool text) {
    std::lock_guard lock(mutex_);
    if (!text && pending_ > 0) {
      texts_.back() += data;
      pending_ -= std::min(pending_, data.size());
      return;
    }
    const Json header = Json::parse(data, nullptr, false);
    if (text && header.is_object() && header.value("t", "") == "parcali") {
      pending_ = header.value("boyut", std::size_t{0});
      texts_.emplace_back();
      return;
    }
    texts_.push_back(std::move(data));
  }
  std::shared_ptr<mod::DataChannel> real_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::size_t pending_ = 0;
};

// Where `got` first differs from `sent`, with a few bytes of each from there (escaped).
std::string first_difference(const std::string& got, const std::string& sent) {
  std::size_t at = 0;
  while (at < got.size() && at < sent.size() && got[at] == sent[at]) ++at;
  if (at == got.size() && at == sent.size()) return "identical";
  const auto excerpt = [at](const std::string& s) {
    return dump_json(Json(s.substr(std::min(at, s.size()), 24)));
  };
  return "received " + std::to_string(got.size()) + " bytes, sent " + std::to_string(sent.size()) +
         "; first difference at byte " + std::to_string(at) + ": received " + excerpt(got) +
         ", sent " + excerpt(sent);
}

// The messages that arrived after `got` within a few seconds, each with the place in `sent`
// its bytes come from, as "kind size (bytes a..b of the reply)": where the bytes went.
std::string what_followed(WebrtcPair& pair, const ReceivedReply& got, const std::string& sent) {
  std::vector<bz::testing::TechnicianMessage> parts;
  while (auto m = pair.next(3s)) parts.push_back(std::move(*m));
  std::string out = "the reply's bytes came as";
  const auto place = [&sent](const std::string& data) {
    // Pieces of the same repeated byte match anywhere; their size says enough.
    const auto at = sent.find(data);
    return at == std::string::npos ? std::string(" (not in the reply)")
                                   : " (bytes " + std::to_string(at) + ".." +
                                         std::to_string(at + data.size()) + " of the reply)";
  };
  if (!got.text.empty()) out += " " + std::to_string(got.text.size()) + " joined" + place(got.text);
  for (const auto& m : parts) {
    out += std::string(", then ") + (m.text ? "text " : "binary ") + std::to_string(m.data.size()) +
           place(m.data);
  }
  return out;
}

// The same large replies, 20 times each, with busy loops on every core and the kernel's default
// UDP buffers (so packets are lost and sent again, as on a busy machine's real network): each
// reaches the technician's webrtcbin byte for byte as the host's front handed it over. The
// technician offers 256 KiB messages, as Chromium does, so the host could send messages that
// webrtcbin delivers in parts.
class LargeRepliesUnderLoad : public ::testing::TestWithParam<std::optional<std::size_t>> {};

TEST_P(LargeRepliesUnderLoad, EveryReplyArrivesByteIdentical) {
  constexpr int ROUNDS = 20;
  bz::testing::TempFolder folder;
  const fs::path many = testing::folder_of_3000_files(folder.path());
  auto host = testing::ExplorerHost::on(folder.path());
  std::mutex channels_mutex;
  std::shared_ptr<RecordingChannel> recorded;
  auto fronts = testing::ExplorerHost::fronts(host);
  WebrtcPair pair(
      [&](std::shared_ptr<mod::DataChannel> channel) {
        auto recording = std::make_shared<RecordingChannel>(std::move(channel));
        {
          std::lock_guard lock(channels_mutex);
          recorded = recording;
        }
        fronts(recording);
      },
      "gezgin", GetParam());
  pair.keep_default_udp_buffers();
  pair.connect();
  const auto asks = large_asks(many);
  std::size_t faults = 0;
  std::size_t replies = 0;
  {
    const BusyLoops busy;
    std::printf("[figures] %zu busy loops\n", busy.count());
    for (int round = 0; round < ROUNDS && faults == 0; ++round) {
      for (std::size_t k = 0; k < asks.size() && faults == 0; ++k) {
        pair.send_text(asks[k].request);
        const ReceivedReply got = read_reply(pair);
        ++replies;
        std::shared_ptr<RecordingChannel> host_side;
        {
          std::lock_guard lock(channels_mutex);
          host_side = recorded;
        }
        ASSERT_TRUE(host_side);
        const std::vector<std::string> sent = host_side->texts();
        ASSERT_EQ(sent.size(), replies) << "the host's front sent something else besides the replies";
        std::string pieces;
        for (const std::size_t n : got.messages) pieces += (pieces.empty() ? "" : ", ") + std::to_string(n);
        const std::string where = "round " + std::to_string(round + 1) + ", " + asks[k].name +
                                  " (messages of " + pieces + " bytes)";
        if (!got.fault.empty() || got.text != sent.back()) {
          ++faults;
          ADD_FAILURE() << where << ": " << (got.fault.empty() ? "" : got.fault + "; ")
                        << first_difference(got.text, sent.back()) << "; "
                        << what_followed(pair, got, sent.back());
          break;
        }
        const Json reply = Json::parse(got.text, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << where;
        testing::expect_large_reply(k, reply);
      }
    }
  }
  std::printf("[figures] offer %s: %zu replies read, %zu arrived otherwise than sent\n",
              GetParam() ? std::to_string(*GetParam()).c_str() : "none (64 KiB)", replies, faults);
  EXPECT_EQ(replies, ROUNDS * asks.size());
  pair.close();
  host->expect_tasks_end();
}

INSTANTIATE_TEST_SUITE_P(Offers, LargeRepliesUnderLoad,
                         ::testing::Values(std::optional<std::size_t>(262144)));

// Figures only: how long a large reply takes to arrive whole at a peer offering 64 KiB messages
// and at one offering 256 KiB (what arrives is checked, the times are printed).
class LargeReplyFigures : public ::testing::TestWithParam<std::optional<std::size_t>> {};

TEST_P(LargeReplyFigures, TimesUntilWhole) {
  bz::testing::TempFolder folder;
  const fs::path many = testing::folder_of_3000_files(folder.path());
  auto host = testing::ExplorerHost::on(folder.path());
  WebrtcPair pair(testing::ExplorerHost::fronts(host), "gezgin", GetParam());
  pair.connect();
  const auto asks = large_asks(many);
  for (std::size_t k = 0; k < asks.size(); ++k) {
    const LargeAsk& ask = asks[k];
    const auto asked = Clock::now();
    pair.send_text(ask.request);
    const ReceivedReply got = read_reply(pair);
    const double took = seconds_since(asked);
    ASSERT_EQ(got.fault, "") << ask.name;
    const Json reply = Json::parse(got.text, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << ask.name;
    testing::expect_large_reply(k, reply);
    std::printf("[figures] offer %s: %s whole after %.3f s\n",
                GetParam() ? std::to_string(*GetParam()).c_str() : "none (64 KiB)", ask.name,
                took);
  }
  pair.close();
  host->expect_tasks_end();
}

// Four commands that end together, each with 256 KiB of output that is mostly NUL bytes (about
// 1.5 MB of JSON, two dozen pieces), so that each reply waits for the channel to drain while the
// others are ready: the replies still arrive one after another, each header followed by its own
// pieces only, and each reply whole.
TEST(CommandRepliesOverWebrtc, RepliesOfCommandsEndingTogetherArriveWholeOneAfterAnother) {
  bz::testing::TempFolder folder;
  auto host = testing::ExplorerHost::on(folder.path());
  WebrtcPair pair(testing::ExplorerHost::fronts(host), "gezgin");
  pair.connect();

  constexpr int COMMANDS = 4;
  const fs::path go = folder.path() / "basla";
  for (int i = 0; i < COMMANDS; ++i) {
    const fs::path started = folder.path() / ("basladi" + std::to_string(i));
    const std::string command = "touch '" + started.string() + "'; until [ -e '" + go.string() +
                                "' ]; do sleep 0.01; done; printf " + std::to_string(i) +
                                "; head -c 262143 /dev/zero";
    pair.send_text(dump_json(
        Json{{"t", "komut"}, {"id", "c" + std::to_string(i)}, {"komut", command}}));
  }
  const auto all_started = [&] {
    for (int i = 0; i < COMMANDS; ++i) {
      if (!fs::exists(folder.path() / ("basladi" + std::to_string(i)))) return false;
    }
    return true;
  };
  const auto start_until = Clock::now() + 15s;
  while (!all_started() && Clock::now() < start_until) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(all_started()) << "the four commands did not all start";
  std::ofstream(go).put('1');

  std::vector<std::string> ids;
  for (int n = 0; n < COMMANDS; ++n) {
    const ReceivedReply got = read_reply(pair);
    ASSERT_EQ(got.fault, "") << "reply " << n + 1;
    const Json reply = Json::parse(got.text, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << "reply " << n + 1 << " is no JSON object";
    const std::string id = reply.value("id", "");
    ids.push_back(id);
    ASSERT_EQ(reply.value("t", ""), "komut") << reply.dump().substr(0, 300);
    ASSERT_EQ(id.size(), 2u);
    const std::string output = reply.value("cikti", "");
    EXPECT_EQ(output.size(), 262144u) << id;
    EXPECT_EQ(output, id.substr(1) + std::string(262143, '\0')) << id;
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"c0", "c1", "c2", "c3"}));
  pair.close();
  host->expect_tasks_end();
}

INSTANTIATE_TEST_SUITE_P(Offers, LargeReplyFigures,
                         ::testing::Values(std::nullopt, std::optional<std::size_t>(262144)));

}  // namespace
}  // namespace bz::gezgin
