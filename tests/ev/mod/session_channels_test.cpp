// The session as its data channels see it: connected and over as values of the record, and the
// file-access answer that wakes every channel waiting for it (on the real clock, where a wait
// that was not woken would last its whole 120 s).

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ev/mod/session_commands.h"
#include "ev/mod/support_session.h"
#include "ortak/clock.h"
#include "ortak/runtime.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;

TEST(SessionChannels, ConnectedAndOverFollowTheStageAndTheStop) {
  const struct {
    Stage stage;
    bool stop;
    bool connected;
    bool over;
  } cases[] = {
      {Stage::preparing, false, false, false}, {Stage::waiting, false, false, false},
      {Stage::approval, false, false, false},         {Stage::connecting, false, false, false},
      {Stage::connected, false, true, false},         {Stage::ended, false, false, true},
      // A stop is over at once, while the stage still says what it was.
      {Stage::connected, true, true, true},           {Stage::waiting, true, false, true},
  };
  for (const auto& c : cases) {
    SupportSession session({});
    session.status.lock()->asama = c.stage;
    if (c.stop) session.request_stop();
    kanal::ChannelSession& seen = session;
    EXPECT_EQ(seen.connected(), c.connected) << c.stage << " stop " << c.stop;
    EXPECT_EQ(seen.over(), c.over) << c.stage << " stop " << c.stop;
  }
}

class FileAccessWait : public ::testing::Test {
 protected:
  FileAccessWait() { slot_.replace(session_); }

  std::future<bool> wait() {
    return asio::co_spawn(runtime().executor(),
                          session_->await_file_access(std::chrono::seconds(120), real_),
                          asio::use_future);
  }
  bool asking() { return session_->status.lock()->gezgin_soru; }

  SessionSlot slot_;
  std::shared_ptr<SupportSession> session_ = std::make_shared<SupportSession>(SessionOptions{});
  SteadyClock real_;
};

TEST_F(FileAccessWait, TheAnswerWakesEveryWaitingChannelAtOnce) {
  std::vector<std::future<bool>> waits;
  for (int i = 0; i < 3; ++i) waits.push_back(wait());
  // The first wait asks; the others wait for the same question.
  for (int i = 0; i < 500 && !asking(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(asking());
  EXPECT_EQ(session_->explorer_permission.load(), EXPLORER_ASKED);
  for (auto& w : waits) EXPECT_EQ(w.wait_for(50ms), std::future_status::timeout);

  destek_gezgin_izin(true, slot_);
  for (auto& w : waits) {
    ASSERT_EQ(w.wait_for(10s), std::future_status::ready) << "not woken by the answer";
    EXPECT_TRUE(w.get());
  }
  EXPECT_FALSE(asking());
  // Granted: a later wait returns at once, without asking.
  auto later = wait();
  ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(later.get());
}

TEST_F(FileAccessWait, ARefusalAndAStopEndTheWaitAndOnlyTheStopWithdrawsTheQuestion) {
  auto refused = wait();
  for (int i = 0; i < 500 && !asking(); ++i) std::this_thread::sleep_for(10ms);
  destek_gezgin_izin(false, slot_);
  ASSERT_EQ(refused.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(refused.get());
  EXPECT_EQ(session_->explorer_permission.load(), EXPLORER_REFUSED);

  // Asked again later (the user may change their mind), then the session stops.
  session_->explorer_permission = EXPLORER_NOT_ASKED;
  auto stopped = wait();
  for (int i = 0; i < 500 && !asking(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(asking());
  destek_bitir(std::nullopt, slot_);
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "not woken by the stop";
  EXPECT_FALSE(stopped.get());
  EXPECT_FALSE(asking());
  EXPECT_EQ(session_->explorer_permission.load(), EXPLORER_NOT_ASKED);
}

// An answer given between the wait's first look and its sleep is not lost: the wait joins the
// wake list before it looks.
TEST_F(FileAccessWait, AnAnswerRacingTheStartIsNeverMissed) {
  for (int round = 0; round < 50; ++round) {
    session_->explorer_permission = EXPLORER_NOT_ASKED;
    auto w = wait();
    destek_gezgin_izin(true, slot_);
    ASSERT_EQ(w.wait_for(10s), std::future_status::ready) << "round " << round;
    EXPECT_TRUE(w.get());
  }
}

}  // namespace
}  // namespace bz::mod
