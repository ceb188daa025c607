// A technician floods one connection's explorer channel with 200 long commands over a real
// WebRTC connection on loopback (both ends' webrtcbin). Four run, the rest are refused at once;
// meanwhile a new connection still opens and its upload's "hazir" comes promptly, since the
// commands hold no thread that signalling or file work need; when the flooding connection ends,
// none of its commands' processes keeps running. The figures (times, refusals) are printed for
// the record; the checks use limits far above them and far below the stall this guards against.
// Large replies of commands that end together arrive one after another, each whole.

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
#include "ortak/json.h"
#include "ortak/runtime.h"

namespace bz::gezgin {
namespace {

namespace fs = std::filesystem;
using bz::testing::WebrtcPair;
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
  while (!*host->session->file_channel.lock() && Clock::now() < until) {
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
  while (*host->session->file_channel.lock() && Clock::now() < gone) {
    std::this_thread::sleep_for(5ms);
  }
  return figures;
}

TEST(CommandLoadOverWebrtc, FloodIsRefusedAndLeavesUploadsConnectionsAndNoProcesses) {
  ASSERT_EQ(marked_sleeps(), 0) << "a sleep of an earlier run is still there";
  bz::testing::TempFolder folder;
  auto host = testing::ExplorerHost::on(folder.path());
  host->session->status.lock()->asama = "bagli";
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

// The length of the JSON object at the start of `text`, or 0 while it is incomplete.
std::size_t object_length(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return 0;
}

// The replies as one stream of bytes: a plain webrtcbin hands a received message above 64 KiB
// over in parts that need not end where the message does (nor keep its text or binary kind), so
// the next reply is read from the stream: one JSON object, and when it is a "parcali" header, the
// number of bytes it announces.
class ReplyStream {
 public:
  explicit ReplyStream(WebrtcPair& pair) : pair_(pair) {}

  Json next() {
    std::size_t length = 0;
    while ((length = object_length(held_)) == 0) more();
    Json first = Json::parse(held_.substr(0, length));
    held_.erase(0, length);
    if (first.value("t", "") != "parcali") return first;
    const std::size_t size = first.at("boyut").get<std::size_t>();
    while (held_.size() < size) more();
    Json whole = Json::parse(held_.substr(0, size));
    held_.erase(0, size);
    return whole;
  }

 private:
  void more() {
    auto m = pair_.next(60s);
    if (!m) throw std::runtime_error("the reply stopped short");
    held_ += m->data;
  }
  WebrtcPair& pair_;
  std::string held_;
};

// Figures only: how long a large reply takes to arrive whole at a peer offering 64 KiB messages
// and at one offering 256 KiB (what arrives is checked, the times are printed).
class LargeReplyFigures : public ::testing::TestWithParam<std::optional<std::size_t>> {};

TEST_P(LargeReplyFigures, TimesUntilWhole) {
  bz::testing::TempFolder folder;
  const fs::path many = testing::folder_of_3000_files(folder.path());
  auto host = testing::ExplorerHost::on(folder.path());
  WebrtcPair pair(testing::ExplorerHost::fronts(host), "gezgin", GetParam());
  pair.connect();
  ReplyStream replies(pair);

  struct Ask {
    const char* name;
    std::string request;
  };
  const std::vector<Ask> asks = {
      {"3000-entry listing", dump_json(Json{{"t", "liste"}, {"id", "l"}, {"yol", *to_wire_path(many)}})},
      {"256 KiB command output",
       R"({"t":"komut","id":"a","komut":"head -c 300000 /dev/zero | tr '\\000' a"})"},
      {"40 KB of NUL bytes", R"({"t":"komut","id":"n","komut":"head -c 40960 /dev/zero"})"},
  };
  for (const Ask& ask : asks) {
    const auto asked = Clock::now();
    pair.send_text(ask.request);
    const Json reply = replies.next();
    const double took = seconds_since(asked);
    if (reply.value("t", "") == "liste") {
      EXPECT_EQ(reply.at("ogeler").size(), 3000u);
    } else if (reply.value("id", "") == "a") {
      EXPECT_EQ(reply.value("cikti", ""), std::string(262144, 'a'));
    } else {
      EXPECT_EQ(reply.value("cikti", ""), std::string(40960, '\0'));
    }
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
  ReplyStream replies(pair);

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
    const Json reply = replies.next();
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
