// The windowed application's update task on fakes: its timing, what holds it back, what the user
// is shown, and the restart; the busy test on a real session slot.

#include "main/shell_core/acilis/update_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ev/mod/support_session.h"
#include "ortak/runtime.h"
#include "run_to_end.h"

namespace {

using namespace std::chrono_literals;
using bz::Duration;
using bz::Result;
using bz::app::AppUpdateSteps;
using bz::guncelle::UpdateOffer;
using bz::guncelle::UpdateSettings;

struct Stop {};

// What the task did, and how the fakes answer.
struct Program {
  std::vector<Duration> waits;
  std::size_t max_waits = 6;
  int checks = 0, prepares = 0, placed = 0, restart_asks = 0;
  std::vector<std::pair<std::string, std::string>> notices;
  bool offer = true;
  bool make_fails = false, check_fails = false, prepare_fails = false, place_fails = false;
  std::vector<bool> busy_answers;     // one per busy look, then false
  std::vector<bool> restart_answers;  // one per restart ask, then true
  std::vector<std::string> order;

  AppUpdateSteps steps() {
    AppUpdateSteps s;
    s.make_updater = [this]() -> Result<UpdateSettings> {
      if (make_fails) return bz::fail("yapılamadı");
      return UpdateSettings{};
    };
    s.check = [this](const UpdateSettings&) -> Result<std::optional<UpdateOffer>> {
      ++checks;
      order.push_back("check");
      if (check_fails) return bz::fail("sunucu yok");
      if (!offer) return std::optional<UpdateOffer>();
      return std::optional<UpdateOffer>(UpdateOffer{"0.8.22", "u", "s"});
    };
    s.prepare = [this](const UpdateSettings&, const UpdateOffer&) -> Result<void> {
      ++prepares;
      order.push_back("prepare");
      if (prepare_fails) return bz::fail("İMZA TUTMADI — güncelleme kurulmadı");
      return {};
    };
    s.put_in_place = [this](const UpdateSettings&, const UpdateOffer&) -> Result<void> {
      ++placed;
      order.push_back("place");
      if (place_fails) return bz::fail("yeni program başlamadı");
      return {};
    };
    s.busy = [this] {
      order.push_back("busy");
      if (busy_answers.empty()) return false;
      const bool b = busy_answers.front();
      busy_answers.erase(busy_answers.begin());
      return b;
    };
    s.notify = [this](const std::string& title, const std::string& body) {
      order.push_back("notify");
      notices.emplace_back(title, body);
    };
    s.restart_when_free = [this] {
      ++restart_asks;
      order.push_back("restart");
      if (restart_answers.empty()) return true;
      const bool r = restart_answers.front();
      restart_answers.erase(restart_answers.begin());
      return r;
    };
    s.wait = [this](Duration d) -> asio::awaitable<void> {
      waits.push_back(d);
      if (waits.size() >= max_waits) throw Stop{};
      co_return;
    };
    return s;
  }

  // Runs the task until it restarts the program (true) or has waited max_waits times (false).
  bool run() {
    auto task = [](AppUpdateSteps s) -> asio::awaitable<bool> {
      try {
        co_await bz::app::update_task(std::move(s));
        co_return true;
      } catch (const Stop&) {
        co_return false;
      }
    };
    return bz::testing::run_to_end(bz::runtime().executor(), task(steps()));
  }
};

TEST(UpdateTask, NoNewerBuildMeansOneCheckAfter20SecondsThenEveryHalfHour) {
  Program p;
  p.offer = false;
  EXPECT_FALSE(p.run());
  EXPECT_EQ(p.waits, (std::vector<Duration>{20s, 1800s, 1800s, 1800s, 1800s, 1800s}));
  EXPECT_EQ(p.checks, 5);
  EXPECT_EQ(p.prepares, 0);
  EXPECT_TRUE(p.notices.empty());
}

TEST(UpdateTask, FailuresAreSilentAndRetriedAfterHalfAnHour) {
  for (int which = 0; which < 3; ++which) {
    Program p;
    p.max_waits = 3;
    p.make_fails = which == 0;
    p.check_fails = which == 1;
    p.place_fails = which == 2;
    EXPECT_FALSE(p.run()) << which;
    EXPECT_EQ(p.waits, (std::vector<Duration>{20s, 1800s, 1800s})) << which;
    EXPECT_EQ(p.restart_asks, 0) << which;
  }
}

TEST(UpdateTask, BadSignatureShowsNoNotificationAtAll) {
  Program p;
  p.prepare_fails = true;
  EXPECT_FALSE(p.run());
  EXPECT_EQ(p.prepares, 5);
  EXPECT_TRUE(p.notices.empty());
  EXPECT_EQ(p.placed, 0);
  EXPECT_EQ(p.waits.back(), 1800s);
}

TEST(UpdateTask, BusyProgramRetriesEveryTwoMinutesWithoutDownloading) {
  Program p;
  p.max_waits = 4;
  p.busy_answers = {true, true, true};
  EXPECT_FALSE(p.run());
  EXPECT_EQ(p.waits, (std::vector<Duration>{20s, 120s, 120s, 120s}));
  EXPECT_EQ(p.prepares, 0);
  EXPECT_TRUE(p.notices.empty());
}

TEST(UpdateTask, VerifiedBuildIsAnnouncedPutInPlaceAndRestarted) {
  Program p;
  EXPECT_TRUE(p.run());
  EXPECT_EQ(p.order, (std::vector<std::string>{"check", "busy", "prepare", "busy", "notify",
                                               "place", "restart"}));
  ASSERT_EQ(p.notices.size(), 1u);
  EXPECT_EQ(p.notices[0].first, "Brisundal Duzu güncelleniyor");
  EXPECT_EQ(p.notices[0].second,
            "0.8.22 sürümü kuruluyor; uygulama birkaç saniye içinde yeniden açılacak.");
}

TEST(UpdateTask, SessionThatStartsDuringTheDownloadPostponesTheInstallation) {
  Program p;
  p.busy_answers = {false, true};  // free at the check, busy once the build is verified
  p.max_waits = 2;
  EXPECT_FALSE(p.run());
  EXPECT_EQ(p.waits, (std::vector<Duration>{20s, 120s}));
  EXPECT_TRUE(p.notices.empty());
  EXPECT_EQ(p.placed, 0);
}

TEST(UpdateTask, SessionThatStartsAfterTheInstallationIsNotCutOffByTheRestart) {
  Program p;
  p.restart_answers = {false, false, true};
  EXPECT_TRUE(p.run());
  EXPECT_EQ(p.restart_asks, 3);
  EXPECT_EQ(p.waits, (std::vector<Duration>{20s, 120s, 120s}));
  EXPECT_EQ(p.placed, 1);
  EXPECT_EQ(p.checks, 1);  // the build in place waits; nothing is fetched again
}

TEST(UpdateBusyTest, StagesAndRemoteViews) {
  bz::mod::SessionSlot slot;
  EXPECT_FALSE(bz::app::session_busy(slot));  // no session
  using bz::mod::Stage;
  const std::pair<Stage, bool> stages[] = {
      {Stage::none, false},  {Stage::preparing, false},  {Stage::waiting, false},
      {Stage::ended, false}, {Stage::approval, true},    {Stage::connecting, true},
      {Stage::connected, true},
  };
  for (const auto& [stage, busy] : stages) {
    auto session = std::make_shared<bz::mod::SupportSession>(bz::mod::SessionOptions{});
    session->status.lock()->asama = stage;
    slot.replace(session);
    EXPECT_EQ(bz::app::session_busy(slot), busy) << stage;
  }
  const std::pair<std::vector<std::string>, bool> windows[] = {
      {{"main"}, false}, {{"main", "uzak-0"}, true}, {{"uzak-"}, true},
      {{"uzak"}, false}, {{"pencere-3"}, false},     {{"main", "xuzak-1"}, false},
  };
  for (const auto& [labels, busy] : windows)
    EXPECT_EQ(bz::app::remote_view_open(labels), busy) << labels.back();
}

}  // namespace
