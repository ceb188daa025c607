#include "ev/dosya/file_send.h"
#include "ev/mod/support_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "ev/dosya/file_receive.h"
#include "ev/mod/peer_connection.h"
#include "eventually.h"
#include "manual_clock.h"
#include "ortak/clock.h"
#include "ortak/runtime.h"
#include "ortak/sha256.h"
#include "temp_folder.h"

namespace bz::dosya {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;
using testing::write_file;

using testing::eventually;

// The technician's side of a host's send, in memory: it records what the host sends and answers
// through the session's answer slot as the file channel would. `answer` decides the answer to each
// text ("ver", "ver_son"); none when it returns nothing.
class TechnicianChannel final : public mod::DataChannel {
 public:
  using Answer = std::function<std::optional<Json>(const Json& message)>;

  explicit TechnicianChannel(std::shared_ptr<mod::SupportSession> session)
      : session_(std::move(session)) {
    answer = [](const Json& m) -> std::optional<Json> {
      if (m.at("t") == "ver") return Json{{"t", "ver_hazir"}, {"id", m.at("id")}};
      if (m.at("t") == "ver_son") return Json{{"t", "ver_tamam"}, {"id", m.at("id")}};
      return std::nullopt;
    };
  }
  std::optional<std::string> label() const override { return "dosya"; }
  asio::awaitable<Result<void>> send_text(std::string text) override {
    const Json message = Json::parse(text);
    Answer a;
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(message);
      a = answer;
    }
    if (auto reply = a(message)) session_->file_line().answer_arrived(std::move(*reply));
    co_return Result<void>{};
  }
  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) override {
    if (on_binary) on_binary();
    std::lock_guard lock(mutex_);
    if (data.size() > max_frame_) max_frame_ = data.size();
    bytes_.append(data.begin(), data.end());
    ++frames_;
    progress_seen_.push_back(session_->status.lock()->gonderim);
    progress_times_.push_back(program_clock().now());
    co_return Result<void>{};
  }
  asio::awaitable<mod::ChannelEvent> next_event() override { co_return mod::ChannelEvent{}; }
  void close() override {}
  std::uint64_t buffered_amount() const override { return buffered.load(); }

  std::vector<Json> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::string bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::size_t max_frame() {
    std::lock_guard lock(mutex_);
    return max_frame_;
  }
  std::vector<std::string> progress_seen() {
    std::lock_guard lock(mutex_);
    return progress_seen_;
  }

  Answer answer;  // set before the send starts
  std::function<void()> on_binary;
  std::atomic<std::uint64_t> buffered{0};

 private:
  std::shared_ptr<mod::SupportSession> session_;
  std::mutex mutex_;
  std::vector<Json> texts_;
  std::string bytes_;
  std::size_t max_frame_ = 0;
  int frames_ = 0;
  std::vector<std::string> progress_seen_;
  std::vector<Instant> progress_times_;

 public:
  std::vector<Instant> progress_times() {
    std::lock_guard lock(mutex_);
    return progress_times_;
  }
};

testing::ManualClock& test_clock();

// The test clock's usual pace: its time moves by each wait's whole length as the wait begins, and
// the wait lasts 1/20 of it in real time, so the limits of 15 s and more pass quickly.
Duration stepping(Duration d) {
  test_clock().advance(d);
  return d / 20;
}

// The program's clock in these tests.
testing::ManualClock& test_clock() {
  static const auto clock = [] {
    auto made = std::make_shared<testing::ManualClock>();
    made->on_wait = stepping;
    return made;
  }();
  return *clock;
}

// Stops the test clock for one test: its waits still last 1/20 of their length, but no limit
// runs out however slowly the machine goes; only the test moves the clock on (advance()).
class StoppedClock final {
 public:
  StoppedClock() { test_clock().on_wait = [](Duration d) { return d / 20; }; }
  ~StoppedClock() { test_clock().on_wait = stepping; }
  StoppedClock(const StoppedClock&) = delete;
  StoppedClock& operator=(const StoppedClock&) = delete;
};

// Stretches every wait of the test clock 1000 times for one test (and counts them): a wait that
// looked again every 20 ms would take 20 s a look, so only a wake ends it within seconds.
class SlowWaits final {
 public:
  SlowWaits() : before_(test_clock().on_wait) {
    waits_begun = 0;
    test_clock().on_wait = [](Duration d) {
      ++waits_begun;
      return d * 1000;
    };
  }
  ~SlowWaits() { test_clock().on_wait = before_; }
  SlowWaits(const SlowWaits&) = delete;
  SlowWaits& operator=(const SlowWaits&) = delete;

  static inline std::atomic<int> waits_begun{0};

 private:
  std::function<Duration(Duration)> before_;
};

class FileSendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_program_clock(std::shared_ptr<const Clock>(std::shared_ptr<const Clock>{}, &test_clock()));
  }

  FileSendTest() {
    session_->status.lock()->asama = mod::Stage::connected;
    session_->file_line().channel_opened(channel_);
  }
  // The channel holds the session (it answers through it): the slot lets go of the channel.
  ~FileSendTest() override { session_->file_line().channel_ended(channel_); }

  UniqueFd open_file(const std::string& name, const std::string& content) {
    write_file(folder_.path() / name, content);
    return UniqueFd(::open((folder_.path() / name).c_str(), O_RDONLY | O_CLOEXEC));
  }

  // (A Result has no empty state, which co_spawn's future needs.)
  using Outcome = std::optional<Result<std::string>>;
  static asio::awaitable<Outcome> sending(std::shared_ptr<mod::SupportSession> session,
                                          std::string name, UniqueFd file, bool print) {
    co_return co_await send_file_to_technician(std::move(session), std::move(name),
                                               std::move(file), print);
  }
  std::future<Outcome> start(std::string name, UniqueFd file, bool print = false) {
    return asio::co_spawn(runtime().executor(),
                          sending(session_, std::move(name), std::move(file), print),
                          asio::use_future);
  }
  Result<std::string> send(std::string name, UniqueFd file, bool print = false) {
    auto done = start(std::move(name), std::move(file), print);
    if (done.wait_for(30s) != std::future_status::ready) throw std::runtime_error("send hangs");
    return *done.get();
  }
  std::string final_status() {
    auto status = session_->status.lock();
    EXPECT_TRUE(status->gonderim_bitti);
    return status->gonderim;
  }

  TempFolder folder_;
  std::shared_ptr<mod::SupportSession> session_ =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  std::shared_ptr<TechnicianChannel> channel_ = std::make_shared<TechnicianChannel>(session_);
};

TEST_F(FileSendTest, AFileGoesOutInFramesWithItsDigestAndTheTechniciansName) {
  std::string content(3 * SEND_CHUNK_BYTES + 123, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 % 251);
  channel_->answer = [](const Json& m) -> std::optional<Json> {
    if (m.at("t") == "ver") return Json{{"t", "ver_hazir"}, {"id", m.at("id")}};
    return Json{{"t", "ver_tamam"}, {"id", m.at("id")}, {"ad", "rapor (2).pdf"}};
  };
  const auto result = send("rapor.pdf", open_file("rapor.pdf", content), true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "✓ rapor (2).pdf gönderildi — karşıda İndirilenler\\Brisundal Duzu");
  EXPECT_EQ(final_status(), *result);
  const auto texts = channel_->texts();
  ASSERT_EQ(texts.size(), 2u);
  const std::string id = texts[0].at("id");
  EXPECT_EQ(id.size(), 17u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), std::string::npos);
  EXPECT_EQ(texts[0], Json({{"ad", "rapor.pdf"}, {"boyut", content.size()}, {"id", id},
                            {"t", "ver"}, {"yazdir", true}}));
  EXPECT_EQ(texts[1], Json({{"id", id}, {"sha256", sha256_hex(content)}, {"t", "ver_son"}}));
  EXPECT_EQ(channel_->bytes(), content);
  EXPECT_EQ(channel_->max_frame(), SEND_CHUNK_BYTES);
  EXPECT_FALSE(session_->file_line().send_running());
  // A second file gets a new id.
  ASSERT_TRUE(send("iki.txt", open_file("iki.txt", "2")));
  EXPECT_NE(channel_->texts().at(2).at("id"), id);
}

// The technician's side says which folder it really saved into; without that (a browser's page,
// an older program) the usual folder is named.
TEST_F(FileSendTest, TheResultNamesTheFolderTheTechniciansSideSavedInto) {
  struct Case {
    Json klasor;
    std::string expected;
  };
  const std::string long_folder = "/" + std::string(300, 'k');
  const Case cases[] = {
      {"~/Downloads/Brisundal Duzu", "✓ a.txt gönderildi — karşıda ~/Downloads/Brisundal Duzu"},
      {"/srv/ortak/Brisundal Duzu", "✓ a.txt gönderildi — karşıda /srv/ortak/Brisundal Duzu"},
      {long_folder, "✓ a.txt gönderildi — karşıda " + long_folder.substr(0, 260)},
      {"", "✓ a.txt gönderildi — karşıda İndirilenler\\Brisundal Duzu"},
      {42, "✓ a.txt gönderildi — karşıda İndirilenler\\Brisundal Duzu"},
      {nullptr, "✓ a.txt gönderildi — karşıda İndirilenler\\Brisundal Duzu"},
  };
  for (const Case& c : cases) {
    channel_->answer = [&](const Json& m) -> std::optional<Json> {
      if (m.at("t") == "ver") return Json{{"t", "ver_hazir"}, {"id", m.at("id")}};
      Json done{{"t", "ver_tamam"}, {"id", m.at("id")}};
      if (!c.klasor.is_null()) done["klasor"] = c.klasor;
      return done;
    };
    const auto result = send("a.txt", open_file("a.txt", "abc"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.expected) << c.klasor.dump();
  }
}

TEST_F(FileSendTest, AnEmptyFileSendsNoFrame) {
  const auto result = send("bos.txt", open_file("bos.txt", ""));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "✓ bos.txt gönderildi — karşıda İndirilenler\\Brisundal Duzu");
  const auto texts = channel_->texts();
  EXPECT_EQ(texts.at(0).at("boyut"), 0);
  EXPECT_EQ(texts.at(1).at("sha256"), sha256_hex(""));
  EXPECT_TRUE(channel_->bytes().empty());
}

TEST_F(FileSendTest, SendsThatCannotStartFailBeforeAnythingIsSent) {
  // A send already running: refused, and neither the flag nor the status is touched.
  ASSERT_TRUE(session_->file_line().begin_send());
  session_->status.lock()->gonderim = "ilk.txt gönderiliyor… %40";
  auto running = send("x", open_file("x", "x"));
  EXPECT_EQ(running.error(), TEXT_SEND_RUNNING);
  EXPECT_EQ(session_->status.lock()->gonderim, "ilk.txt gönderiliyor… %40");
  EXPECT_TRUE(session_->file_line().send_running());
  session_->file_line().end_send("");

  struct Case {
    const char* what;
    std::function<UniqueFd()> file;
    std::function<void()> prepare;
    std::string_view text;
  };
  const auto plain = [this] { return open_file("d", "veri"); };
  const Case cases[] = {
      {"not connected", plain, [this] { session_->status.lock()->asama = mod::Stage::connecting; },
       TEXT_NO_CONNECTION},
      {"no channel", plain, [this] { session_->file_line().channel_ended(channel_); }, TEXT_NO_CONNECTION},
      {"a folder",
       [this] { return UniqueFd(::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY)); }, [] {},
       TEXT_ONLY_FILES},
      {"one byte over 4 GiB",
       [this] {
         UniqueFd fd(::open((folder_.path() / "buyuk").c_str(), O_RDWR | O_CREAT, 0600));
         EXPECT_EQ(::ftruncate(fd.get(), MAX_FILE_BYTES + 1), 0);
         return fd;
       },
       [] {}, TEXT_TOO_LARGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session_->status.lock()->asama = mod::Stage::connected;
    session_->file_line().channel_opened(channel_);
    c.prepare();
    EXPECT_EQ(send("d", c.file()).error(), c.text);
    EXPECT_EQ(final_status(), c.text);
    EXPECT_FALSE(session_->file_line().send_running());
  }
  EXPECT_TRUE(channel_->texts().empty());
}

TEST_F(FileSendTest, ExactlyFourGibibytesIsOffered) {
  UniqueFd fd(::open((folder_.path() / "tam").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(::ftruncate(fd.get(), MAX_FILE_BYTES), 0);
  channel_->answer = [](const Json& m) -> std::optional<Json> {
    return Json{{"t", "ver_hata"}, {"id", m.at("id")}, {"ileti", "Yer yok."}};
  };
  EXPECT_EQ(send("tam", std::move(fd)).error(), "Yer yok.");
  EXPECT_EQ(channel_->texts().at(0).at("boyut"), MAX_FILE_BYTES);
  EXPECT_TRUE(channel_->bytes().empty());
}

TEST_F(FileSendTest, TheTechniciansAnswersDecide) {
  const std::string long_text(300, 'h');
  struct Case {
    const char* what;
    TechnicianChannel::Answer answer;
    std::string expected;
  };
  const Case cases[] = {
      {"never answers", [](const Json&) -> std::optional<Json> { return std::nullopt; },
       std::string(TEXT_NO_ANSWER)},
      {"refusal with a long text",
       [&](const Json& m) -> std::optional<Json> {
         return Json{{"t", "ver_hata"}, {"id", m.at("id")}, {"ileti", long_text}};
       },
       long_text.substr(0, 200)},
      {"refusal without text",
       [](const Json& m) -> std::optional<Json> {
         return Json{{"t", "ver_hata"}, {"id", m.at("id")}, {"ileti", 5}};
       },
       std::string(TEXT_NOT_RECEIVED)},
      {"answers about another file only",
       [](const Json&) -> std::optional<Json> { return Json{{"t", "ver_hazir"}, {"id", "eski"}}; },
       std::string(TEXT_NO_ANSWER)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    channel_->answer = c.answer;
    const auto before = channel_->texts().size();
    EXPECT_EQ(send("a.txt", open_file("a.txt", "abc")).error(), c.expected);
    EXPECT_EQ(final_status(), c.expected);
    // Nothing but the offer went out.
    EXPECT_EQ(channel_->texts().size(), before + 1);
    EXPECT_TRUE(channel_->bytes().empty());
  }
}

TEST_F(FileSendTest, AnAnswerLeftFromAnEarlierFileOrForAnotherIdDoesNotEndThisOne) {
  const StoppedClock stopped;
  session_->file_line().answer_arrived(Json{{"t", "ver_tamam"}, {"id", "vonceki"}});
  std::atomic<int> offers{0};
  channel_->answer = [&](const Json& m) -> std::optional<Json> {
    if (m.at("t") == "ver") {
      ++offers;
      return Json{{"t", "ver_hazir"}, {"id", "vbaska"}};  // about another file
    }
    return Json{{"t", "ver_tamam"}, {"id", m.at("id")}};
  };
  auto done = start("a.txt", open_file("a.txt", "abc"));
  ASSERT_TRUE(eventually([&] { return offers.load() == 1; }));
  // The wait drops the stray answer and goes on; the real one arrives later.
  ASSERT_TRUE(eventually([&] { return !session_->file_line().answer_waiting(); }));
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  session_->file_line().answer_arrived(Json{{"t", "ver_hazir"}, {"id", channel_->texts().at(0).at("id")}});
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(*done.get());
  EXPECT_EQ(channel_->bytes(), "abc");
}

TEST_F(FileSendTest, AFileThatGrowsWhileSentIsCancelledWithoutSendingMoreThanOffered) {
  const std::string content(2 * SEND_CHUNK_BYTES, 'a');
  auto fd = open_file("buyuyen.log", content);
  const fs::path path = folder_.path() / "buyuyen.log";
  channel_->on_binary = [path] {
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1000, 'b');
  };
  EXPECT_EQ(send("buyuyen.log", std::move(fd)).error(), TEXT_FILE_CHANGED);
  EXPECT_EQ(channel_->bytes(), content);
  const auto texts = channel_->texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], Json({{"id", texts[0].at("id")}, {"t", "ver_iptal"}}));
  // A file that shrinks is caught the same way.
  auto shrinking = open_file("kucülen", content);
  channel_->on_binary = [p = folder_.path() / "kucülen"] { fs::resize_file(p, 10); };
  EXPECT_EQ(send("kucülen", std::move(shrinking)).error(), TEXT_FILE_CHANGED);
}

TEST_F(FileSendTest, AFullChannelHoldsTheSendUntilTheSessionStops) {
  channel_->buffered = SEND_BUFFER_LIMIT + 1;
  auto done = start("a.txt", open_file("a.txt", std::string(100, 'x')));
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
  EXPECT_TRUE(channel_->bytes().empty());
  // Room again: the bytes go.
  channel_->buffered = SEND_BUFFER_LIMIT;
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(*done.get());

  channel_->buffered = SEND_BUFFER_LIMIT + 1;
  auto stopped = start("b.txt", open_file("b.txt", "b"));
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
  session_->status.lock()->asama = mod::Stage::ended;
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(stopped.get()->error(), TEXT_CONNECTION_ENDED);
}

// The stopped clock never reaches the 15 s limit and its waits are stretched: only the stop, or
// the session's end, can end the wait, and at once.
TEST_F(FileSendTest, WaitingForTheAnswerEndsAtOnceWhenTheSessionStopsOrEnds) {
  const StoppedClock stopped;
  const SlowWaits slow;
  const std::function<void(mod::SupportSession&)> ends[] = {
      [](mod::SupportSession& s) { s.request_stop(); },
      [](mod::SupportSession& s) {
        s.status.lock()->asama = mod::Stage::ended;
        s.announce_end();
      },
  };
  for (const auto& end : ends) {
    session_->file_line().channel_ended(channel_);  // (the channel holds its session)
    session_ = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
    session_->status.lock()->asama = mod::Stage::connected;
    channel_ = std::make_shared<TechnicianChannel>(session_);
    session_->file_line().channel_opened(channel_);
    channel_->answer = [](const Json&) -> std::optional<Json> { return std::nullopt; };
    const int waits = SlowWaits::waits_begun.load();
    auto done = start("a.txt", open_file("a.txt", "abc"));
    ASSERT_TRUE(eventually([&] { return SlowWaits::waits_begun.load() > waits; }));
    end(*session_);
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(done.get()->error(), TEXT_CONNECTION_ENDED);
    EXPECT_FALSE(session_->file_line().send_running());
  }
}

TEST_F(FileSendTest, AnArrivingAnswerWakesTheWaitingSendAtOnce) {
  const StoppedClock stopped;
  const SlowWaits slow;
  channel_->answer = [](const Json& m) -> std::optional<Json> {
    if (m.at("t") == "ver_son") return Json{{"t", "ver_tamam"}, {"id", m.at("id")}};
    return std::nullopt;  // "ver_hazir" comes later
  };
  auto done = start("a.txt", open_file("a.txt", "abc"));
  ASSERT_TRUE(eventually([&] { return SlowWaits::waits_begun.load() > 0; }));
  session_->file_line().answer_arrived(Json{{"t", "ver_hazir"}, {"id", channel_->texts().at(0).at("id")}});
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(*done.get());
  EXPECT_EQ(channel_->bytes(), "abc");
}

TEST_F(FileSendTest, ProgressIsReportedInPercentAtMostEveryFewHundredMilliseconds) {
  // Each frame takes 100 ms of the test's clock: a report follows every fourth frame.
  const StoppedClock stopped;
  testing::ManualClock& clock = test_clock();
  channel_->on_binary = [&clock] { clock.advance(100ms); };
  const std::size_t frames = 30;
  const auto result = send("cok.bin", open_file("cok.bin", std::string(frames * SEND_CHUNK_BYTES, 'p')));
  ASSERT_TRUE(result) << result.error();
  // What the status said as each frame went out.
  const auto seen = channel_->progress_seen();
  ASSERT_EQ(seen.size(), frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t reported = i / 4 * 4;  // frames sent at the last report
    const std::string expected =
        reported == 0 ? "cok.bin gönderiliyor…"
                      : "cok.bin gönderiliyor… %" + std::to_string(reported * 100 / frames);
    EXPECT_EQ(seen[i], expected) << "frame " << i;
  }
  EXPECT_EQ(final_status(), *result);
}

}  // namespace
}  // namespace bz::dosya
