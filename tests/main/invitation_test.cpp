#include "main/role/invitation.h"

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <memory>
#include <string>

#include "ev/mod/support_session.h"

namespace bz::app {
namespace {

const std::string CODE = "Ab3_-Ab3_-Ab3_-Z";  // 16 key characters
const std::string NEWER = "zzzzzzzzzzzzzzz9";

TEST(InvitationCodeTest, FromExeName) {
  struct Row {
    std::string path;
    std::optional<std::string> code;
  };
  const Row rows[] = {
      {"BrisundalZuza_Davet_" + CODE + ".exe", CODE},
      {"C:\\Users\\ayse\\Downloads\\BrisundalZuza_Davet_" + CODE + " (2).exe", CODE},
      {"/home/ayse/İndirilenler/Davet_" + CODE, CODE},
      {"Davet_" + CODE.substr(1) + ".exe", std::nullopt},  // 15
      {"Davet_" + CODE + "x.exe", std::nullopt},           // 17
      {"Davet_" + CODE + "_x.exe", std::nullopt},          // run goes on past 16
      {"Davet_ab.Davet_" + CODE, std::nullopt},            // the first marker decides
      {"davet_" + CODE, std::nullopt},
      {"C:\\Davet_" + CODE + "\\BrisundalZuza.exe", std::nullopt},  // folder, backslashes
      {"/tmp/Davet_" + CODE + "/BrisundalZuza", std::nullopt},      // folder, forward slashes
      {"C:/x\\y/Davet_" + CODE, CODE},                              // mixed separators
      {"/tmp/Davet_" + CODE + "/", std::nullopt},                   // no last component
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(invitation_code_from_exe_name(row.path), row.code);
  }
}

// Process-wide state: each test leaves the slots and the signal as it found them
// (no session, no code, no stored wake-up).
class SetPendingInvitationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    mod::session_slot().replace(nullptr);
    if (auto code = mod::pending_invite_code().get())
      mod::pending_invite_code().take_if_equal(*code);
    wake_up_stored();
  }

  // Whether mod::invite_signal holds a stored wake-up; takes it if so.
  bool wake_up_stored() {
    asio::io_context io;
    asio::cancellation_signal cancel;
    bool done = false, woken = false;
    asio::co_spawn(io, mod::invite_signal().wait(),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
                     done = true;
                     woken = !e;
                   }));
    io.poll();
    if (!done) {
      cancel.emit(asio::cancellation_type::terminal);
      io.restart();
      io.poll();
    }
    EXPECT_TRUE(done);
    return woken;
  }
};

TEST_F(SetPendingInvitationTest, BeforeAnySessionStoresCodeAndOneWakeUp) {
  ASSERT_FALSE(wake_up_stored());
  set_pending_invitation(CODE);
  set_pending_invitation(NEWER);
  EXPECT_EQ(mod::pending_invite_code().get(), NEWER);
  EXPECT_TRUE(wake_up_stored());
  EXPECT_FALSE(wake_up_stored()) << "two hand-overs stored two wake-ups";
}

TEST_F(SetPendingInvitationTest, ClearsTriedFlagOfCurrentSession) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  mod::session_slot().replace(session);

  set_pending_invitation(CODE);
  EXPECT_EQ(session->invitation_tried.load(), 0);
  session->invitation_tried.store(1);  // the session tries CODE

  set_pending_invitation(NEWER);
  EXPECT_EQ(mod::pending_invite_code().get(), NEWER);
  EXPECT_EQ(session->invitation_tried.load(), 0) << "the newer code would never be tried";
  EXPECT_TRUE(wake_up_stored());
}

TEST_F(SetPendingInvitationTest, WakesTheWaitingSession) {
  asio::io_context io;
  bool woken = false;
  asio::co_spawn(io, mod::invite_signal().wait(), [&](std::exception_ptr e) { woken = !e; });
  io.poll();
  ASSERT_FALSE(woken);
  set_pending_invitation(CODE);
  io.restart();
  io.poll();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(wake_up_stored()) << "the signal to a waiting task was also stored";
}

}  // namespace
}  // namespace bz::app
