// The connection bar's thread against a recording window and a scripted input desktop, in virtual
// time: when the bar comes and goes, its two buttons, the chat hint, a bar that cannot be shown
// and a change of the input desktop.

#include "ajan/connection_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ev/mod/support_session.h"
#include "manual_clock.h"
#include "scripted_input_desktop.h"

namespace bz::ajan {
namespace {

using namespace std::chrono_literals;

// What the windows made during one run saw.
struct BarLog {
  int made = 0;
  int destroyed = 0;
  int raised = 0;
  std::vector<std::string> titles;
  std::vector<std::string> hints;
  std::string edit;
  bool alive = true;
  std::function<void()> on_dispatch;  // the person's action on the window, if any
};

class RecordingBar final : public BarWindow {
 public:
  explicit RecordingBar(std::shared_ptr<BarLog> log) : log_(std::move(log)) {}
  ~RecordingBar() override { ++log_->destroyed; }
  void dispatch_events() override {
    if (auto act = std::exchange(log_->on_dispatch, nullptr)) act();
  }
  bool alive() override { return log_->alive; }
  void raise() override { ++log_->raised; }
  void set_hint(std::string_view text) override { log_->hints.emplace_back(text); }
  std::string edit_text() override { return log_->edit; }
  void clear_edit() override { log_->edit.clear(); }

 private:
  std::shared_ptr<BarLog> log_;
};

class ConnectionBarTest : public ::testing::Test {
 protected:
  ConnectionBarTest() { set_stage(mod::Stage::connected); }

  void set_stage(mod::Stage stage) { session->status.lock()->asama = stage; }
  void add_chat(bool ben, std::string m) {
    mod::push_chat_history(*session->status.lock(), ben, m);
  }
  // Runs the thread; `step(n)` runs at its n-th sleep (from 1). The session ends by itself after
  // `passes` sleeps when nothing else ended it.
  void run(std::function<void(int)> step, int passes = 40, std::stop_token stop = {}) {
    int n = 0;
    clock.on_sleep = [&](Duration) {
      ++n;
      if (step) step(n);
      if (n >= passes) set_stage(mod::Stage::ended);
    };
    const ConnectionBarDeps deps{
        [this](std::string_view title) -> BarWindowResult {
          if (!window_possible) return fail(why_no_window);
          ++log->made;
          log->titles.emplace_back(title);
          log->alive = true;
          return std::unique_ptr<BarWindow>(std::make_unique<RecordingBar>(log));
        },
        &desktop, &clock, [this](std::string_view line) { logged.emplace_back(line); }, rediscover};
    run_connection_bar(session, "Ayşe Yılmaz (ayse@ornek.com)", deps, std::move(stop));
  }
  std::vector<mod::ChatMessage> chat() { return session->status.lock()->sohbet; }

  std::shared_ptr<mod::SupportSession> session =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{.ask_approval = false});
  std::shared_ptr<BarLog> log = std::make_shared<BarLog>();
  testing::ManualClock clock;
  testing::ScriptedInputDesktop desktop;
  bool window_possible = true;
  std::string why_no_window = "X ekranı :0: sunucu bağlantıyı kabul etmedi";
  std::vector<std::string> logged;          // the agent's log lines
  std::function<std::string()> rediscover;  // none unless a test gives one
};

TEST(ConnectionBarTexts, PersonNameTitleAndHint) {
  struct Case {
    std::string_view person, name;
  };
  for (const Case& c :
       {Case{"Ayşe Yılmaz (ayse@ornek.com)", "Ayşe Yılmaz"}, Case{"Ayşe Yılmaz", "Ayşe Yılmaz"},
        Case{"? (x@y)", "?"}, Case{"Ali (Veli) (a@b)", "Ali"}, Case{"(a@b)", "(a@b)"}}) {
    EXPECT_EQ(person_name(c.person), c.name) << c.person;
  }
  EXPECT_EQ(bar_title("Ayşe"), "Brisundal Duzu · Ayşe bilgisayarınıza bağlı");

  // A line break, a tab and the C1 controls go; the rest is cut to 90 characters.
  std::string message = "ğ\r\nü\t\u0085x\x7f";
  for (int i = 0; i < 200; ++i) message += "ş";
  const std::string hint = chat_hint("Ayşe", message);
  std::string expected = "Ayşe: ğüx";
  for (int i = 0; i < 87; ++i) expected += "ş";
  EXPECT_EQ(hint, expected);
}

TEST_F(ConnectionBarTest, SessionEndingBeforeTheTechnicianArrivesShowsNoBar) {
  set_stage(mod::Stage::waiting);
  run([&](int n) {
    if (n == 30) set_stage(mod::Stage::ended);
  });
  EXPECT_EQ(log->made, 0);
  EXPECT_EQ(clock.count_sleeps(100ms), 30);
  EXPECT_EQ(desktop.switches, 0);
}

TEST_F(ConnectionBarTest, TechnicianLateBarShownAfterSixtySecondsWithItsTitle) {
  set_stage(mod::Stage::waiting);
  run(nullptr, 605);
  EXPECT_EQ(clock.count_sleeps(100ms), 600);
  ASSERT_EQ(log->made, 1);
  EXPECT_EQ(log->titles[0], "Brisundal Duzu · Ayşe Yılmaz bilgisayarınıza bağlı");
  EXPECT_TRUE(log->hints.empty()) << "the default hint stays without a message";
  EXPECT_EQ(log->destroyed, 1) << "the bar goes when the session has ended";
}

TEST_F(ConnectionBarTest, ShownWhileConnectedRaisedEveryPassAndGoneAtTheEnd) {
  run(nullptr, 10);
  EXPECT_EQ(log->made, 1);
  EXPECT_EQ(clock.count_sleeps(200ms), 10);
  EXPECT_EQ(log->raised, 10);
  EXPECT_EQ(log->destroyed, 1);
  EXPECT_EQ(session->stop_requested.load(), 0);
}

// The agent ending: the thread returns at its next step, while waiting for the technician or
// while the bar is shown, and the connection is not its to end.
TEST_F(ConnectionBarTest, StopRequestTakesTheBarAwayAndLeavesTheSession) {
  for (const mod::Stage stage : {mod::Stage::waiting, mod::Stage::connected}) {
    set_stage(stage);
    *log = BarLog{};
    std::stop_source stop;
    int sleeps = 0;
    run(
        [&](int n) {
          sleeps = n;
          if (n == 3) stop.request_stop();
        },
        40, stop.get_token());
    EXPECT_EQ(sleeps, 3) << stage;
    EXPECT_EQ(log->made, stage == mod::Stage::connected ? 1 : 0) << stage;
    EXPECT_EQ(log->destroyed, log->made) << stage;
    EXPECT_EQ(session->status.lock()->asama, stage);
    EXPECT_EQ(session->stop_requested.load(), 0) << stage;
  }
}

TEST_F(ConnectionBarTest, DisconnectSetsTheStopFlagAndTheBarStaysUntilTheEnd) {
  bar_disconnect_requested().store(true);  // a stale press from an earlier bar is forgotten
  run(
      [&](int n) {
        EXPECT_EQ(session->stop_requested.load(), n >= 4 ? 1 : 0) << n;
        if (n == 3) log->on_dispatch = [] { bar_disconnect_requested().store(true); };
      },
      8);
  EXPECT_EQ(session->stop_requested.load(), 1);
  EXPECT_EQ(log->made, 1);
  EXPECT_EQ(log->destroyed, 1);
  EXPECT_FALSE(bar_disconnect_requested().load());
}

TEST_F(ConnectionBarTest, SendTakesTheFieldsTextAndKeepsWhatCannotBeSent) {
  const std::string too_long(2001, 'a');
  run(
      [&](int n) {
        const auto press = [&](std::string text) {
          log->edit = std::move(text);
          log->on_dispatch = [] { bar_send_requested().store(true); };
        };
        switch (n) {
          case 1:
            press("  merhaba  ");
            break;
          case 2:
            EXPECT_EQ(log->edit, "") << "a sent line leaves the field";
            press(too_long);
            break;
          case 3:
            EXPECT_EQ(log->edit, too_long) << "a line over 2000 characters stays whole";
            press("   ");
            break;
          case 4:
            EXPECT_EQ(log->edit, "   ");
            set_stage(mod::Stage::connecting);  // the connection dropped for a while
            press("sonra");
            break;
          case 5:
            EXPECT_EQ(log->edit, "sonra");
            break;
        }
      },
      6);
  const auto lines = chat();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (mod::ChatMessage{true, "merhaba"}));
}

TEST_F(ConnectionBarTest, HintShowsTheTechniciansNewestLine) {
  run(
      [&](int n) {
        if (n == 2) {
          add_chat(false, "bir");
          add_chat(false, "iki");
          add_chat(false, "üç\nsatır");
        }
        if (n == 4) add_chat(true, "benim yazdığım");
      },
      8);
  EXPECT_EQ(log->hints, (std::vector<std::string>{"Ayşe Yılmaz: üçsatır"}))
      << "one change for three lines; this computer's own line leaves the hint alone";
}

TEST_F(ConnectionBarTest, HintFollowsTheChatAlsoOnceTheHistoryIsFull) {
  for (std::size_t i = 0; i < mod::MAX_CHAT_LINES; ++i)
    add_chat(i % 2 == 0, "eski " + std::to_string(i));
  run(
      [&](int n) {
        if (n == 2) add_chat(false, "yeni");
      },
      6);
  ASSERT_EQ(chat().size(), mod::MAX_CHAT_LINES);
  EXPECT_EQ(log->hints, (std::vector<std::string>{"Ayşe Yılmaz: eski 199", "Ayşe Yılmaz: yeni"}));
}

TEST_F(ConnectionBarTest, WindowThatWentIsMadeAgainAndShowsTheHintAgain) {
  add_chat(false, "merhaba");
  run(
      [&](int n) {
        if (n == 3) log->alive = false;
      },
      6);
  EXPECT_EQ(log->made, 2);
  EXPECT_EQ(log->hints, (std::vector<std::string>{"Ayşe Yılmaz: merhaba", "Ayşe Yılmaz: merhaba"}));
  EXPECT_EQ(session->stop_requested.load(), 0);
}

TEST_F(ConnectionBarTest, NoBarForMoreThanFiveSecondsEndsTheConnection) {
  window_possible = false;
  int stopped_at = 0;
  run(
      [&](int n) {
        if (!stopped_at && session->stop_requested.load()) stopped_at = n;
      },
      40);
  // The first pass without a bar starts the count; the pass 5.2 s later sets the flag.
  EXPECT_EQ(stopped_at, 27);
  EXPECT_EQ(log->made, 0);
  // The log says why once, however often the bar is tried, and that the connection ends for it.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "bağlantı çubuğu gösterilemiyor: X ekranı :0: sunucu bağlantıyı kabul "
                        "etmedi",
                        "bağlantı çubuğu 5 sn'den uzun gösterilemedi, bağlantı bitiriliyor (X "
                        "ekranı :0: sunucu bağlantıyı kabul etmedi)"}));
}

TEST_F(ConnectionBarTest, BarShownAgainInTimeKeepsTheConnection) {
  window_possible = false;
  run(
      [&](int n) {
        if (n == 20) window_possible = true;
      },
      40);
  EXPECT_EQ(session->stop_requested.load(), 0);
  EXPECT_EQ(log->made, 1);
}

// A new reason is logged when it changes, and a bar shown again is logged too; a connection whose
// bar comes back in time is not ended.
TEST_F(ConnectionBarTest, LogFollowsTheReasonAndTheBarComingBack) {
  window_possible = false;
  why_no_window = "X ekranı bulunamadı — logind oturum dosyası: değer yok";
  run(
      [&](int n) {
        if (n == 5) why_no_window = "X ekranı :0: bu ekranda bağlantı bekleyen bir X sunucusu yok";
        if (n == 10) window_possible = true;
      },
      14);
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "bağlantı çubuğu gösterilemiyor: X ekranı bulunamadı — logind oturum "
                        "dosyası: değer yok",
                        "bağlantı çubuğu gösterilemiyor: X ekranı :0: bu ekranda bağlantı "
                        "bekleyen bir X sunucusu yok",
                        "bağlantı çubuğu gösteriliyor"}));
  EXPECT_EQ(session->stop_requested.load(), 0);
}

// The desktop publishes its display only after the connection came (the first moments after a
// sign-in), or the display named first does not answer: while no bar can be made the display's
// sources are asked again, once a second from the first pass without a bar, each time just before
// the bar is tried; what they give is logged.
TEST_F(ConnectionBarTest, DisplayAskedAgainWhileNoBarCanBeMade) {
  const std::string none = "X ekranı bulunamadı — kullanıcının systemd yöneticisi: değer yok";
  const std::string found = "X ekranı :2 (kullanıcının XWayland süreci), çerez dosyası /run/x";
  struct Case {
    const char* what;
    std::optional<Duration> published;  // when the sources name a display that answers
    int stopped_at;                     // the pass that ends the connection, 0: none
    std::vector<Duration> asked;        // when the sources were asked again
  };
  for (const Case& c : {
           Case{"published at 2 s: the bar is made in that pass", 2s, 0, {0s, 1s, 2s}},
           Case{"never published: asked until the 5 s rule ends the connection",
                std::nullopt,
                27,
                {0s, 1s, 2s, 3s, 4s, 5s}},
       }) {
    session = std::make_shared<mod::SupportSession>(mod::SessionOptions{.ask_approval = false});
    set_stage(mod::Stage::connected);
    *log = BarLog{};
    logged.clear();
    window_possible = false;
    why_no_window = "X ekranı :9: bu ekranda bağlantı bekleyen bir X sunucusu yok";
    const Duration start = clock.elapsed();
    std::vector<Duration> asked;
    rediscover = [&] {
      const Duration at = clock.elapsed() - start;
      asked.push_back(at);
      if (c.published && at >= *c.published) window_possible = true;
      return window_possible ? found : none;
    };
    int stopped_at = 0;
    int made_at = 0;
    run(
        [&](int n) {
          if (!stopped_at && session->stop_requested.load()) stopped_at = n;
          if (!made_at && log->made) made_at = n;
        },
        40);
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(stopped_at, c.stopped_at) << c.what;
    std::vector<std::string> expected = {"bağlantı çubuğu gösterilemiyor: " + why_no_window};
    for (std::size_t i = 0; i + 1 < c.asked.size(); ++i) {
      expected.push_back("bağlantı çubuğu için X ekranı yeniden soruldu: " + none);
    }
    if (c.published) {
      // Passes every 200 ms from 0 s: the pass at 2 s is the eleventh.
      EXPECT_EQ(made_at, 11) << c.what;
      EXPECT_EQ(log->made, 1) << c.what;
      expected.push_back("bağlantı çubuğu için X ekranı yeniden soruldu: " + found);
      expected.push_back("bağlantı çubuğu gösteriliyor");
    } else {
      EXPECT_EQ(log->made, 0) << c.what;
      expected.push_back("bağlantı çubuğu için X ekranı yeniden soruldu: " + none);
      expected.push_back("bağlantı çubuğu 5 sn'den uzun gösterilemedi, bağlantı bitiriliyor (" +
                         why_no_window + ")");
    }
    EXPECT_EQ(logged, expected) << c.what;
  }
}

TEST_F(ConnectionBarTest, BarFollowsTheInputDesktop) {
  add_chat(false, "merhaba");
  run(
      [&](int n) {
        if (n == 3) desktop.name = "winlogon";
        if (n == 6) desktop.name = std::nullopt;  // unreadable: the bar stays where it is
        if (n == 8) desktop.name = "Default";
      },
      10);
  EXPECT_EQ(desktop.switches, 3);
  EXPECT_EQ(log->made, 3);
  EXPECT_EQ(log->destroyed, 3);
  EXPECT_EQ(log->hints.size(), 3u) << "each new bar shows the newest line again";
}

TEST_F(ConnectionBarTest, FailedDesktopSwitchTriesAgainEveryPass) {
  desktop.switch_fails = true;
  run(nullptr, 5);
  EXPECT_EQ(desktop.switches, 6);
  EXPECT_EQ(log->made, 6);
}

}  // namespace
}  // namespace bz::ajan
