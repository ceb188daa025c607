// The explorer front over an in-memory "gezgin" channel with fake tools: the permission
// question (granted, refused, unanswered for 120 s), the replies and their ids, downloads and
// commands in tasks of their own, the clipboard's files, the activity line, and a reply given up
// for a peer that reads nothing.

#include "ev/gezgin/explorer_front.h"

#include <sys/stat.h>
#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "ev/gezgin/wire_path.h"
#include "ev/mod/session_commands.h"
#include "explorer_fakes.h"
#include "fake_data_channel.h"
#include "manual_clock.h"
#include "ortak/runtime.h"

namespace bz::gezgin {
namespace {

using namespace std::chrono_literals;
using bz::testing::FakeDataChannel;
using testing::ToolLog;
namespace fs = std::filesystem;

Json parsed(const std::string& text) {
  Result<Json> json = parse_json(text);
  EXPECT_TRUE(json.ok()) << text;
  return json ? *json : Json();
}

// Polls a condition for up to 60 s: a busy machine under the sanitizers lists and sends slowly.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

class Front : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bz-gezgin-front-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "home");
    slot_.replace(session_);
    // Time moves only by the front's own pauses: each adds its length at once and takes 1/100
    // of it in real time, so a 120 s wait is exact and lasts 1.2 s.
    clock_.on_wait = [this](Duration d) {
      clock_.advance(d);
      return d / 100;
    };
  }
  void TearDown() override {
    if (running_.valid()) finish();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // `clock`: the front's clock (the fast test clock unless given).
  void start(bool unattended, const Clock* clock = nullptr) {
    if (unattended) {
      session_->explorer_permission = mod::EXPLORER_GRANTED;
      session_->status.lock()->katilimsiz = true;
    }
    tools_ = std::make_shared<const ExplorerTools>(
        testing::fake_tools(log_, user_place_of(root_ / "home")));
    running_ = asio::co_spawn(runtime().executor(),
                              explorer_request_front(channel_, session_, tools_,
                                                     clock != nullptr ? *clock : clock_),
                              asio::use_future);
  }
  void send(const Json& request) { channel_->push_text(request.dump()); }
  void finish() {
    channel_->close();
    ASSERT_EQ(running_.wait_for(10s), std::future_status::ready) << "the front did not end";
    running_.get();
  }
  // Sends one request and returns the n-th text sent so far (1-based), once it is there.
  Json reply(std::size_t n) {
    const std::vector<std::string> sent = channel_->wait_sent(n);
    if (sent.size() < n) {
      ADD_FAILURE() << "reply " << n << " never came; " << sent.size() << " sent";
      return Json();
    }
    return parsed(sent[n - 1]);
  }
  std::string activity() { return session_->status.lock()->gezgin_son; }
  bool asking() { return session_->status.lock()->gezgin_soru; }
  std::string wire(const fs::path& p) { return *to_wire_path(p); }

  fs::path root_;
  mod::SessionSlot slot_;
  std::shared_ptr<mod::SupportSession> session_ =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  std::shared_ptr<FakeDataChannel> channel_ =
      FakeDataChannel::fed("gezgin", /*takes_binary=*/false);
  std::shared_ptr<ToolLog> log_ = std::make_shared<ToolLog>();
  std::shared_ptr<const ExplorerTools> tools_;
  bz::testing::ManualClock clock_;
  std::future<void> running_;
};

TEST_F(Front, FirstRequestWaitsForTheUsersGrant) {
  start(false);
  send({{"t", "liste"}, {"yol", wire(root_)}, {"id", "g1"}});
  EXPECT_EQ(reply(1), (Json{{"t", "izin_bekleniyor"}, {"id", "g1"}}));
  ASSERT_TRUE(eventually([&] { return asking(); }));
  EXPECT_EQ(session_->explorer_permission.load(), mod::EXPLORER_ASKED);
  EXPECT_EQ(channel_->sent().size(), 1u);

  mod::destek_gezgin_izin(true, slot_);
  const Json listing = reply(2);
  EXPECT_EQ(listing["t"], "liste");
  EXPECT_EQ(listing["id"], "g1");
  EXPECT_EQ(listing["ogeler"].size(), 1u);
  EXPECT_FALSE(asking());
  EXPECT_TRUE(session_->status.lock()->gezgin_izinli);

  // Granted: later requests are served at once.
  channel_->push_text(R"({"t":"kok","id":"g2"})");
  EXPECT_EQ(reply(3)["t"], "kok");
  EXPECT_EQ(reply(3)["id"], "g2");
}

TEST_F(Front, UnansweredQuestionRefusesAfterExactly120Seconds) {
  start(false);
  const Instant begin = clock_.now();
  channel_->push_text(R"({"t":"kok","id":"g1"})");
  EXPECT_EQ(reply(1)["t"], "izin_bekleniyor");
  EXPECT_EQ(reply(2), (Json{{"t", "hata"},
                            {"id", "g1"},
                            {"izin", false},
                            {"ileti", std::string(TEXT_PERMISSION_REFUSED)}}));
  // Not polled: the wait ends when its 120 s have passed, not a step later.
  EXPECT_EQ(clock_.now() - begin, Duration(120s));
  EXPECT_FALSE(asking());
  EXPECT_EQ(session_->explorer_permission.load(), mod::EXPLORER_NOT_ASKED);

  // The next request asks again.
  channel_->push_text(R"({"t":"kok","id":"g2"})");
  EXPECT_EQ(reply(3)["t"], "izin_bekleniyor");
  ASSERT_TRUE(eventually([&] { return asking(); }));
  session_->request_stop();
  EXPECT_EQ(reply(4)["izin"], false);
  EXPECT_FALSE(asking());
}

// On the real clock the question would wait 120 s; the answer and the stop each end it at once
// (reply() gives up after 10 s), without a look every so often.
TEST_F(Front, TheAnswerAndTheStopWakeTheWaitAtOnce) {
  const SteadyClock real;
  start(false, &real);
  channel_->push_text(R"({"t":"kok","id":"g1"})");
  EXPECT_EQ(reply(1)["t"], "izin_bekleniyor");
  ASSERT_TRUE(eventually([&] { return asking(); }));
  mod::destek_gezgin_izin(false, slot_);
  EXPECT_EQ(reply(2)["izin"], false);

  // A second channel of the same session waits on the same question as the first.
  auto second = FakeDataChannel::fed("gezgin", /*takes_binary=*/false);
  session_->explorer_permission = mod::EXPLORER_NOT_ASKED;
  auto second_running = asio::co_spawn(runtime().executor(),
                                       explorer_request_front(second, session_, tools_, real),
                                       asio::use_future);
  channel_->push_text(R"({"t":"kok","id":"g2"})");
  second->push_text(R"({"t":"kok","id":"h1"})");
  EXPECT_EQ(reply(3)["t"], "izin_bekleniyor");
  ASSERT_EQ(second->wait_sent(1).size(), 1u);
  mod::destek_gezgin_izin(true, slot_);
  EXPECT_EQ(reply(4)["t"], "kok");
  const std::vector<std::string> second_sent = second->wait_sent(2);
  ASSERT_EQ(second_sent.size(), 2u);
  EXPECT_EQ(parsed(second_sent[1])["t"], "kok");

  session_->explorer_permission = mod::EXPLORER_NOT_ASKED;
  second->push_text(R"({"t":"kok","id":"h2"})");
  ASSERT_EQ(second->wait_sent(3).size(), 3u);
  ASSERT_TRUE(eventually([&] { return asking(); }));
  session_->request_stop();
  const std::vector<std::string> stopped = second->wait_sent(4);
  ASSERT_EQ(stopped.size(), 4u) << "the stop did not end the wait";
  EXPECT_EQ(parsed(stopped[3])["izin"], false);
  second->close();
  ASSERT_EQ(second_running.wait_for(10s), std::future_status::ready);
  second_running.get();
}

TEST_F(Front, RefusalHoldsUntilTheUserGrantsLater) {
  start(false);
  channel_->push_text(R"({"t":"kok","id":"g1"})");
  EXPECT_EQ(reply(1)["t"], "izin_bekleniyor");
  ASSERT_TRUE(eventually([&] { return asking(); }));
  mod::destek_gezgin_izin(false, slot_);
  EXPECT_EQ(reply(2)["ileti"], TEXT_PERMISSION_REFUSED);
  EXPECT_FALSE(asking());

  const Instant before = clock_.now();
  channel_->push_text(R"({"t":"kok","id":"g2"})");
  EXPECT_EQ(reply(3)["t"], "izin_bekleniyor");
  EXPECT_EQ(reply(4)["izin"], false);
  EXPECT_EQ(clock_.now(), before);  // refused at once, without a new question
  EXPECT_FALSE(asking());
  EXPECT_EQ(session_->explorer_permission.load(), mod::EXPLORER_REFUSED);

  mod::destek_gezgin_izin(true, slot_);
  channel_->push_text(R"({"t":"kok","id":"g3"})");
  EXPECT_EQ(reply(5)["t"], "kok");
}

TEST_F(Front, IdsNonJsonAndUnknownRequests) {
  start(true);
  const std::string long_id(60, 'i');
  channel_->push_text(R"({"t":"bilmem","id":")" + long_id + R"("})");
  channel_->push_text("bu JSON değil");
  channel_->push_binary(R"({"t":"bilmem"})");
  channel_->push_text(R"({"t":"bilmem","id":12})");
  channel_->push_text("5");
  channel_->push_text(R"({"t":"kok","id":"ğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğ"})");
  const Json unknown = Json{
      {"t", "hata"}, {"id", std::string(40, 'i')}, {"ileti", std::string(TEXT_UNKNOWN_REQUEST)}};
  EXPECT_EQ(reply(1), unknown);
  EXPECT_EQ(reply(2)["id"], "");  // the text that is not JSON got no reply
  EXPECT_EQ(reply(2)["ileti"], TEXT_UNKNOWN_REQUEST);
  EXPECT_EQ(reply(3)["id"], "");
  EXPECT_EQ(reply(4)["id"], "");
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "ğ";
  EXPECT_EQ(reply(5)["id"], forty);
  EXPECT_EQ(channel_->sent().size(), 5u);
}

TEST_F(Front, ProcessRequestsCheckThePid) {
  start(true);
  const std::string bad[] = {"-1", "4294967296", "\"12\"", "1.5", "null", "[3]"};
  std::size_t n = 0;
  for (const std::string& pid : bad) {
    channel_->push_text(R"({"t":"surec_kapat","pid":)" + pid + R"(,"id":"k"})");
    EXPECT_EQ(reply(++n)["ileti"], TEXT_BAD_PROGRAM) << pid;
  }
  channel_->push_text(R"({"t":"surec_kapat","id":"k"})");
  EXPECT_EQ(reply(++n)["ileti"], TEXT_BAD_PROGRAM);
  EXPECT_TRUE(log_->killed.empty());

  channel_->push_text(R"({"t":"surec_kapat","pid":4294967295,"id":"k"})");
  EXPECT_EQ(reply(++n), (Json{{"t", "surec_kapat"}, {"id", "k"}, {"ad", "uyku\x1b[2J\n"}}));
  EXPECT_EQ(activity(), "uyku[2J programını kapattı");  // control characters left out
  channel_->push_text(R"({"t":"surec_kapat","pid":1,"id":"k"})");
  EXPECT_EQ(reply(++n)["ileti"], "Bu program kapatılamaz.");
  EXPECT_EQ(activity(), "uyku[2J programını kapattı");
  EXPECT_EQ(log_->killed, (std::vector<std::uint32_t>{4294967295u, 1u}));

  channel_->push_text(R"({"t":"surecler","id":"s"})");
  EXPECT_EQ(reply(++n)["surecler"][0]["ad"], "sleep");
  EXPECT_EQ(activity(), "çalışan programlara bakıyor");
  channel_->push_text(R"({"t":"sistem","id":"b"})");
  EXPECT_EQ(reply(++n), (Json{{"t", "sistem"}, {"id", "b"}, {"bilgi", {{"ad", "makine"}}}}));
  EXPECT_EQ(activity(), "sistem bilgisine ve son hatalara bakıyor");
  log_->processes_throw = true;
  channel_->push_text(R"({"t":"surecler","id":"s"})");
  EXPECT_EQ(reply(++n)["ileti"], TEXT_REQUEST_BROKE);
}

TEST_F(Front, CommandsOnlyUnattendedAndTheirRepliesMayComeLater) {
  start(false);
  mod::destek_gezgin_izin(true, slot_);
  channel_->push_text(R"({"t":"komut","komut":"dir","id":"c1"})");
  EXPECT_EQ(reply(1)["ileti"], TEXT_COMMAND_ATTENDED);
  EXPECT_TRUE(log_->commands.empty());
  session_->status.lock()->katilimsiz = true;

  {
    std::lock_guard gate(log_->command_gate);  // the command cannot answer yet
    channel_->push_text(R"({"t":"komut","komut":"  Get-Date\r\n| Out-String\u0007 ","id":"c2"})");
    channel_->push_text(R"({"t":"kok","id":"c3"})");
    EXPECT_EQ(reply(2)["id"], "c3");
    EXPECT_EQ(activity(), "komut çalıştırıyor: Get-Date  | Out-String");
  }
  // The result's own "t" and "id" give way to the request's.
  EXPECT_EQ(reply(3), (Json{{"cikti", "tamam\n"}, {"kod", 0}, {"t", "komut"}, {"id", "c2"}}));
  for (const auto& [command, text] :
       {std::pair{"baslamaz", "PowerShell başlatılamadı."}, std::pair{"hatali", "Komut boş."},
        std::pair{"bozuk", "Komut çalıştırılamadı."}}) {
    const std::size_t n = channel_->sent().size() + 1;
    channel_->push_text(std::string(R"({"t":"komut","komut":")") + command + R"(","id":"c4"})");
    EXPECT_EQ(reply(n), (Json{{"t", "hata"}, {"id", "c4"}, {"ileti", text}}));
  }
}

// Commands run off the blocking pool, a few at a time per connection: one more is refused at
// once, other requests are still served, and the channel's end ends the running commands.
TEST_F(Front, CommandsAreBoundedAndEndWithTheChannel) {
  start(true);
  for (std::size_t i = 0; i < MAX_RUNNING_COMMANDS; ++i) {
    channel_->push_text(R"({"t":"komut","komut":"bekle","id":"b)" + std::to_string(i) + R"("})");
  }
  ASSERT_TRUE(eventually([&] { return log_->waiting.load() == int(MAX_RUNNING_COMMANDS); }));
  channel_->push_text(R"({"t":"komut","komut":"bekle","id":"fazla"})");
  EXPECT_EQ(reply(1), (Json{{"t", "hata"}, {"id", "fazla"}, {"ileti", TEXT_TOO_MANY_COMMANDS}}));
  channel_->push_text(R"({"t":"kok","id":"k"})");
  EXPECT_EQ(reply(2)["id"], "k");
  EXPECT_EQ(log_->waiting.load(), int(MAX_RUNNING_COMMANDS));
  finish();
  EXPECT_TRUE(eventually([&] { return log_->cancelled.load() == int(MAX_RUNNING_COMMANDS); }));
  EXPECT_TRUE(eventually([&] { return log_->waiting.load() == 0; }));
}

// The limit counts the connection's commands, whichever of its channels started them; a place
// comes back when its command has ended.
TEST(CommandGroupTest, PlacesAreSharedByTheConnection) {
  auto running = std::make_shared<CommandCount>(0);
  CommandGroup first(running);
  CommandGroup second(running);
  std::vector<CommandGroup::Place> places;
  for (std::size_t i = 0; i < MAX_RUNNING_COMMANDS; ++i) {
    auto place = (i % 2 ? first : second).reserve();
    ASSERT_TRUE(place.has_value());
    places.push_back(std::move(*place));
  }
  EXPECT_FALSE(first.reserve().has_value());
  EXPECT_FALSE(second.reserve().has_value());
  places.pop_back();
  EXPECT_TRUE(second.reserve().has_value());  // taken and given back at once
  EXPECT_EQ(running->load(), MAX_RUNNING_COMMANDS - 1);
}

TEST_F(Front, DownloadStartsTheSendInATaskOfItsOwn) {
  std::ofstream(root_ / "rapor.pdf") << "PDF-icerik";
  start(true);
  std::string slashed = wire(root_ / "rapor.pdf");
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  send({{"t", "indir"}, {"yol", slashed}, {"id", "d1"}});
  EXPECT_EQ(reply(1), (Json{{"t", "indir"}, {"id", "d1"}}));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(log_->mutex);
    return !log_->sent_names.empty();
  }));
  EXPECT_EQ(log_->sent_names[0], "rapor.pdf");
  EXPECT_EQ(log_->sent_contents[0], "PDF-icerik");
  EXPECT_EQ(activity(), (root_ / "rapor.pdf").string() + " dosyasını indiriyor");

  // A send still running is waited for a moment (it may only be reading its answer), then the
  // download is refused.
  ASSERT_TRUE(session_->file_line().begin_send());
  const Instant before = clock_.now();
  send({{"t", "indir"}, {"yol", wire(root_ / "rapor.pdf")}, {"id", "d2"}});
  EXPECT_EQ(reply(2)["ileti"], TEXT_SEND_RUNNING);
  EXPECT_GE(clock_.now() - before, Duration(SEND_FINISH_WAIT));
  session_->file_line().end_send("✓ önceki gönderildi");
  send({{"t", "indir"}, {"yol", wire(root_)}, {"id", "d3"}});
  EXPECT_EQ(reply(3)["ileti"], TEXT_ONLY_FILES);
  channel_->push_text(R"({"t":"indir","yol":"C:\\a\\..\\b","id":"d4"})");
  EXPECT_EQ(reply(4)["ileti"], TEXT_BAD_FILE_PATH);
  std::lock_guard lock(log_->mutex);
  EXPECT_EQ(log_->sent_names.size(), 1u);
}

// A clock that stands still, and every wait on it lasts 1000 times its length (and is counted): a
// download that looked again every 20 ms for the send before it would take 20 s a look (reply()
// gives up after 10 s), so only the send's end or the stop can move it on in time.
TEST_F(Front, ADownloadBehindASendIsWokenByTheSendsEndAndByTheStop) {
  std::ofstream(root_ / "rapor.pdf") << "PDF-icerik";
  bz::testing::ManualClock slow;
  std::atomic<int> waits_begun{0};
  slow.on_wait = [&waits_begun](Duration d) {
    ++waits_begun;
    return d * 1000;
  };
  start(true, &slow);
  ASSERT_TRUE(session_->file_line().begin_send());
  send({{"t", "indir"}, {"yol", wire(root_ / "rapor.pdf")}, {"id", "d1"}});
  ASSERT_TRUE(eventually([&] { return waits_begun.load() > 0; }));
  session_->file_line().end_send("✓ önceki gönderildi");
  EXPECT_EQ(reply(1), (Json{{"t", "indir"}, {"id", "d1"}}));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(log_->mutex);
    return log_->sent_names.size() == 1;
  }));

  // Behind a send that is still running, the stop refuses the download at once.
  ASSERT_TRUE(session_->file_line().begin_send());
  const int waits = waits_begun.load();
  send({{"t", "indir"}, {"yol", wire(root_ / "rapor.pdf")}, {"id", "d2"}});
  ASSERT_TRUE(eventually([&] { return waits_begun.load() > waits; }));
  session_->request_stop();
  EXPECT_EQ(reply(2)["ileti"], TEXT_SEND_RUNNING);
  std::lock_guard lock(log_->mutex);
  EXPECT_EQ(log_->sent_names.size(), 1u);
}

TEST_F(Front, ClipboardFilesNeverFail) {
  std::ofstream(root_ / "a.txt") << "abc";
  start(true);
  channel_->push_text(R"({"t":"pano_dosyalar","id":"p1"})");
  EXPECT_EQ(reply(1), (Json{{"t", "pano_dosyalar"}, {"id", "p1"}, {"dosyalar", Json::array()}}));
  EXPECT_EQ(activity(), "panoda kopyalanan 0 öğeyi istedi");
  log_->clipboard = {(root_ / "a.txt").native()};
  channel_->push_text(R"({"t":"pano_dosyalar","id":"p2"})");
  EXPECT_EQ(reply(2)["dosyalar"][0]["boyut"], 3);
  EXPECT_EQ(activity(), "panoda kopyalanan 1 öğeyi istedi");
  log_->clipboard_fails = true;
  channel_->push_text(R"({"t":"pano_dosyalar","id":"p3"})");
  EXPECT_EQ(reply(3)["dosyalar"], Json::array());
  log_->clipboard_fails = false;
  log_->identity_refused = true;
  channel_->push_text(R"({"t":"pano_dosyalar","id":"p4"})");
  EXPECT_EQ(reply(4)["dosyalar"], Json::array());
}

TEST_F(Front, ActivityLineAfterSuccessListingBeforeAndStripped) {
  fs::create_directories(root_ / "d");
  start(true);
  const std::string folder = wire(root_);
  // The line names the paths as this computer writes them.
  const std::string local = root_.string();
  send({{"t", "klasor_olustur"}, {"yol", folder}, {"ad", "Yeni\x1b"}, {"id", "a"}});
  EXPECT_EQ(reply(1)["ileti"], INVALID_NAME_TEXT);
  EXPECT_EQ(activity(), "");
  send({{"t", "klasor_olustur"}, {"yol", folder}, {"ad", "Yeni"}, {"id", "a"}});
  EXPECT_EQ(reply(2)["yol"], folder + "\\Yeni");
  EXPECT_EQ(activity(), local + "/Yeni klasörünü oluşturdu");
  send({{"t", "ad_degistir"}, {"yol", folder + "\\Yeni"}, {"ad", "Eski"}, {"id", "a"}});
  EXPECT_EQ(reply(3)["yol"], folder + "\\Eski");
  EXPECT_EQ(activity(), local + "/Yeni adını değiştirdi → Eski");
  send({{"t", "sil"}, {"yol", folder + "\\yok"}, {"id", "a"}});
  EXPECT_EQ(reply(4)["ileti"], TEXT_ITEM_NOT_FOUND);
  EXPECT_EQ(activity(), local + "/Yeni adını değiştirdi → Eski");  // a failed delete
  // A failed listing still shows its line; the technician's control characters are left out.
  channel_->push_text(R"({"t":"liste","yol":"C:\\yok\u001b]0;x\u0007\n\t","id":"a"})");
  EXPECT_EQ(reply(5)["ileti"], TEXT_FOLDER_NOT_FOUND);
  EXPECT_EQ(activity(), "/yok]0;x klasörüne bakıyor");
  send({{"t", "liste"}, {"yol", "C:\\" + std::string(400, 'x')}, {"id", "a"}});
  EXPECT_EQ(reply(6)["t"], "hata");
  EXPECT_EQ(activity(), "/" + std::string(299, 'x') + " klasörüne bakıyor");
  send({{"t", "sil"}, {"yol", folder + "\\Eski"}, {"id", "a"}});
  EXPECT_EQ(reply(7), (Json{{"t", "sil"}, {"id", "a"}}));
  EXPECT_EQ(activity(), local + "/Eski çöpe taşıdı");
  channel_->push_text(R"({"t":"kok","id":"a"})");
  EXPECT_EQ(reply(8)["t"], "kok");
  EXPECT_EQ(activity(), local + "/Eski çöpe taşıdı");  // "kok" writes none

  log_->identity_refused = true;
  send({{"t", "liste"}, {"yol", folder}, {"id", "a"}});
  EXPECT_EQ(reply(9)["ileti"], "Kullanıcı kimliğine geçilemedi.");
}

// A peer that takes nothing until told: what the host sends stays counted as buffered until the
// test lets the peer read again. It counts the events the front took and how
// often, since the last one, the sender found the window full.
class WindowChannel final : public kanal::DataChannel {
 public:
  WindowChannel(std::shared_ptr<FakeDataChannel> wire, std::uint64_t backlog)
      : wire_(std::move(wire)), sent_(backlog) {}
  std::optional<std::string> label() const override { return wire_->label(); }
  asio::awaitable<Result<void>> send_text(std::string text) override {
    sent_ += text.size();
    co_return co_await wire_->send_text(std::move(text));
  }
  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) override {
    sent_ += data.size();
    co_return co_await wire_->send_binary(std::move(data));
  }
  asio::awaitable<kanal::ChannelEvent> next_event() override {
    kanal::ChannelEvent event = co_await wire_->next_event();
    full_looks_ = 0;
    ++taken_;
    co_return event;
  }
  void close() override { wire_->close(); }
  std::uint64_t buffered_amount() const override {
    const std::uint64_t amount = reading_ ? 0 : sent_.load();
    if (amount > kanal::PIECE_BUFFER_LIMIT) ++full_looks_;
    return amount;
  }

  void read_again() { reading_ = true; }
  int taken() const { return taken_; }
  // The front has taken a request and its reply has looked at the full window a few times since.
  bool waiting() const { return full_looks_ >= 3; }

 private:
  std::shared_ptr<FakeDataChannel> wire_;
  std::atomic<std::uint64_t> sent_;
  std::atomic<bool> reading_{false};
  std::atomic<int> taken_{0};
  mutable std::atomic<int> full_looks_{0};
};

// A command's output of 1 MiB goes in 64 pieces; the peer takes none of them, so the host stops
// after the first half MiB and gives the reply up at the limit. The request is ended with a "hata"
// of its id, queued right behind the pieces that went; the next reply waits for the window in its
// turn and, the peer still taking nothing, is given up too.
TEST_F(Front, AReplyGivenUpForAPeerThatReadsNothingEndsItsRequest) {
  log_->command_result = Json{{"cikti", std::string(std::size_t{1} << 20, 'a')}};
  session_->explorer_permission = mod::EXPLORER_GRANTED;
  session_->status.lock()->katilimsiz = true;
  tools_ = std::make_shared<const ExplorerTools>(
      testing::fake_tools(log_, user_place_of(root_ / "home")));
  channel_ = FakeDataChannel::fed("gezgin");  // it takes the pieces; TearDown closes it
  running_ = asio::co_spawn(
      runtime().executor(),
      explorer_request_front(std::make_shared<WindowChannel>(channel_, 0), session_, tools_, clock_),
      asio::use_future);
  const Instant begin = clock_.now();
  channel_->push_text(R"({"t":"komut","komut":"dir","id":"g1"})");
  ASSERT_EQ(channel_->wait_sent(1).size(), 1u) << "the command's reply did not begin";
  channel_->push_text(R"({"t":"kok","id":"g2"})");
  // Two minutes of the test clock are some 60,000 looks at the window, which take many seconds
  // on a busy machine under the sanitizers.
  const std::vector<std::string> texts = channel_->wait_sent(3, 120s);
  ASSERT_EQ(texts.size(), 3u) << "the given-up reply's request was never ended";
  EXPECT_GE(clock_.now() - begin, 2 * Duration(kanal::PIECE_DRAIN_LIMIT));

  const Json header = parsed(texts[0]);
  EXPECT_EQ(header["t"], "parcali");
  EXPECT_EQ(header["id"], "g1");
  EXPECT_EQ(parsed(texts[1]),
            (Json{{"t", "hata"}, {"id", "g1"}, {"ileti", std::string(TEXT_REPLY_GIVEN_UP)}}));
  EXPECT_EQ(parsed(texts[2]),
            (Json{{"t", "hata"}, {"id", "g2"}, {"ileti", std::string(TEXT_REPLY_GIVEN_UP)}}));
  // On the wire: the header, the pieces that went, then the end.
  const auto sent = channel_->wire();
  std::size_t pieces = 0;
  while (1 + pieces < sent.size() && !sent[1 + pieces].text) ++pieces;
  EXPECT_GT(pieces, 0u);
  EXPECT_LT(pieces * kanal::PIECE_BYTES, header["boyut"].get<std::size_t>());
  ASSERT_EQ(sent.size(), pieces + 3);
  EXPECT_EQ(sent[pieces + 1].data, texts[1]);

  finish();
}


// The replies on the wire in order: a text that is no header is one whole; a header's pieces are
// joined; a "hata" after some of them is that reply's end; a header whose pieces are still
// coming is left out.
struct WireReply {
  Json json;
  bool in_pieces = false;
  bool cut = false;  // ended before its pieces were all there
};
std::vector<WireReply> wire_replies(const std::vector<FakeDataChannel::Sent>& wire) {
  std::vector<WireReply> out;
  std::optional<std::size_t> expected;
  std::string joined;
  for (const auto& m : wire) {
    if (!m.text) {
      joined += m.data;
      if (expected && joined.size() == *expected) {
        out.push_back({parsed(joined), true, false});
        expected.reset();
      }
      continue;
    }
    const Json json = parsed(m.data);
    if (json.value("t", "") == "parcali") {
      expected = json.at("boyut").get<std::size_t>();
      joined.clear();
      continue;
    }
    out.push_back({json, false, expected.has_value()});
    expected.reset();
  }
  return out;
}

// Many listings asked at once of a peer that reads nothing: the front serves one request at a time
// and awaits each reply, so it takes no more requests than the window lets replies go, one piece
// or many. A peer that reads again gets the rest whole; the waiting reply given up at the limit
// ends its request with the given-up text instead of the listing, and the next waits its turn.
TEST_F(Front, RepliesWaitForTheWindowAndHoldTheFront) {
  struct Case {
    const char* name;
    int files;  // in the listed folder, with long names: 50 make one piece, 120 several
    bool in_pieces;
    bool given_up;
  };
  const Case cases[] = {{"one piece, read again", 50, false, false},
                        {"one piece, given up", 50, false, true},
                        {"pieces, read again", 120, true, false},
                        {"pieces, given up", 120, true, true}};
  constexpr int ASKED = 45;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / "home" / c.name;
    fs::create_directories(folder);
    for (int i = 0; i < c.files; ++i) {
      std::ofstream(folder / (std::string(200, 'k') + std::to_string(100000 + i) + ".txt")) << i;
    }
    session_->explorer_permission = mod::EXPLORER_GRANTED;
    tools_ = std::make_shared<const ExplorerTools>(
        testing::fake_tools(log_, user_place_of(root_ / "home")));
    // Time moves only when the test moves it; the sender looks at the window every 2 ms.
    bz::testing::ManualClock frozen;
    frozen.on_wait = [](Duration d) { return d; };
    auto wire_side = FakeDataChannel::fed("gezgin");
    auto channel = std::make_shared<WindowChannel>(wire_side, 0);
    auto running =
        asio::co_spawn(runtime().executor(),
                       explorer_request_front(channel, session_, tools_, frozen), asio::use_future);
    for (int i = 0; i < ASKED; ++i) {
      wire_side->push_json(
          {{"t", "liste"}, {"yol", wire(folder)}, {"id", "r" + std::to_string(i)}});
    }
    ASSERT_TRUE(eventually([&] { return channel->waiting(); })) << "no reply waited";
    // Every reply that went went whole, and the one whose next message met the full window has
    // taken the last request the front read.
    std::vector<WireReply> replies = wire_replies(wire_side->wire());
    ASSERT_GE(replies.size(), 1u);
    EXPECT_EQ(replies[0].in_pieces, c.in_pieces);
    EXPECT_EQ(channel->taken(), int(replies.size()) + 1);
    // The last message went while the window still had room, and filled it.
    const auto messages = wire_side->wire();
    std::uint64_t bytes = 0;
    for (const auto& m : messages) bytes += m.data.size();
    EXPECT_GT(bytes, kanal::PIECE_BUFFER_LIMIT);
    EXPECT_LE(bytes - messages.back().data.size(), kanal::PIECE_BUFFER_LIMIT);
    const std::size_t went = replies.size();
    ASSERT_LT(went + 2, std::size_t{ASKED});

    if (c.given_up) {
      frozen.advance(Duration(kanal::PIECE_DRAIN_LIMIT) + 10ms);
      // The request is ended with the given-up text, and the next one is taken and waits.
      ASSERT_TRUE(
          eventually([&] { return channel->taken() == int(went) + 2 && channel->waiting(); }));
      replies = wire_replies(wire_side->wire());
      ASSERT_EQ(replies.size(), went + 1);
      EXPECT_EQ(replies.back().json, (Json{{"t", "hata"},
                                           {"id", "r" + std::to_string(went)},
                                           {"ileti", std::string(TEXT_REPLY_GIVEN_UP)}}));
      EXPECT_EQ(replies.back().cut, c.in_pieces);  // the header went, the listing never whole
    }
    channel->read_again();
    // A text per reply: the whole one or its header, and the end of the one given up in pieces.
    const std::size_t texts = ASKED + (c.given_up && c.in_pieces ? 1 : 0);
    ASSERT_EQ(wire_side->wait_sent(texts, 60s).size(), texts);
    ASSERT_TRUE(eventually([&] {
      replies = wire_replies(wire_side->wire());
      return replies.size() == ASKED;
    }));
    for (int i = 0; i < ASKED; ++i) {
      EXPECT_EQ(replies[i].json["id"], "r" + std::to_string(i));
      const bool ended = c.given_up && std::size_t(i) == went;
      EXPECT_EQ(replies[i].json["t"], ended ? "hata" : "liste") << i;
      if (!ended) {
        EXPECT_EQ(replies[i].json["ogeler"].size(), std::size_t(c.files)) << i;
      }
    }
    wire_side->close();
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    running.get();
  }
}

// The notice that the user is being asked waits like any reply; when it cannot go, the request
// ends with the given-up text instead, and the user is not asked for a technician who takes
// nothing.
TEST_F(Front, APermissionNoticeThatCannotGoEndsTheRequestUnasked) {
  bz::testing::ManualClock frozen;
  frozen.on_wait = [](Duration d) { return d; };
  tools_ = std::make_shared<const ExplorerTools>(
      testing::fake_tools(log_, user_place_of(root_ / "home")));
  auto channel = std::make_shared<WindowChannel>(channel_, kanal::PIECE_BUFFER_LIMIT + 1);
  running_ =
      asio::co_spawn(runtime().executor(),
                     explorer_request_front(channel, session_, tools_, frozen), asio::use_future);
  channel_->push_text(R"({"t":"kok","id":"g1"})");
  channel_->push_text(R"({"t":"kok","id":"g2"})");
  ASSERT_TRUE(eventually([&] { return channel->waiting(); }));
  EXPECT_TRUE(channel_->sent().empty());
  EXPECT_EQ(channel->taken(), 1);
  frozen.advance(Duration(kanal::PIECE_DRAIN_LIMIT) + 10ms);
  EXPECT_EQ(reply(1),
            (Json{{"t", "hata"}, {"id", "g1"}, {"ileti", std::string(TEXT_REPLY_GIVEN_UP)}}));
  ASSERT_TRUE(eventually([&] { return channel->taken() == 2 && channel->waiting(); }));
  EXPECT_FALSE(asking());
  EXPECT_EQ(session_->explorer_permission.load(), mod::EXPLORER_NOT_ASKED);
  EXPECT_EQ(channel_->sent().size(), 1u);
  frozen.advance(Duration(kanal::PIECE_DRAIN_LIMIT) + 10ms);
  EXPECT_EQ(reply(2)["id"], "g2");
  finish();  // before the clock goes
}

// A command's place is held until its reply has gone: quick commands whose replies cannot go
// fill the connection's places, the next command is refused, and that refusal waits in turn, so
// the front stops reading. Once the peer reads, every request is answered.
TEST_F(Front, CommandRepliesThatCannotGoHoldTheirPlaces) {
  bz::testing::ManualClock frozen;
  frozen.on_wait = [](Duration d) { return d; };
  session_->explorer_permission = mod::EXPLORER_GRANTED;
  session_->status.lock()->katilimsiz = true;
  tools_ = std::make_shared<const ExplorerTools>(
      testing::fake_tools(log_, user_place_of(root_ / "home")));
  auto channel = std::make_shared<WindowChannel>(channel_, kanal::PIECE_BUFFER_LIMIT + 1);
  running_ =
      asio::co_spawn(runtime().executor(),
                     explorer_request_front(channel, session_, tools_, frozen), asio::use_future);
  const std::size_t asked = MAX_RUNNING_COMMANDS + 3;
  for (std::size_t i = 0; i < asked; ++i) {
    channel_->push_text(R"({"t":"komut","komut":"dir","id":"c)" + std::to_string(i) + R"("})");
  }
  ASSERT_TRUE(eventually(
      [&] { return channel->taken() == int(MAX_RUNNING_COMMANDS) + 1 && channel->waiting(); }));
  // The places are taken as the requests are read; the commands themselves start in tasks of
  // their own, so the last may not have begun yet.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(log_->mutex);
    return log_->commands.size() == MAX_RUNNING_COMMANDS;
  }));
  EXPECT_TRUE(channel_->sent().empty());
  channel->read_again();
  const std::vector<std::string> texts = channel_->wait_sent(asked);
  ASSERT_EQ(texts.size(), asked);
  std::set<std::string> refused;
  std::set<std::string> ran;
  for (const std::string& text : texts) {
    const Json reply = parsed(text);
    (reply["t"] == "komut" ? ran : refused).insert(reply["id"].get<std::string>());
    if (reply["t"] != "komut") {
      EXPECT_EQ(reply["ileti"], TEXT_TOO_MANY_COMMANDS);
    }
  }
  // The last two may meet places whose replies are still queued behind the refusal.
  EXPECT_TRUE(refused.contains("c4"));
  EXPECT_GE(ran.size(), MAX_RUNNING_COMMANDS);
  EXPECT_EQ(ran.size() + refused.size(), asked);
  finish();  // before the clock goes
}

}  // namespace
}  // namespace bz::gezgin
