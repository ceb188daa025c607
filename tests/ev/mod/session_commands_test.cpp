#include "ev/mod/session_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <optional>
#include <string>

#include "ev/mod/invitation_slot.h"
#include "ev/mod/status_setters.h"

namespace bz::mod {
namespace {

std::shared_ptr<SupportSession> new_session(std::string_view kimlik = "") {
  auto session = std::make_shared<SupportSession>(SessionOptions{});
  session->status.lock()->kimlik = kimlik;
  return session;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(SupportSession, InitialState) {
  const SupportSession asked({});
  EXPECT_EQ(asked.ask_approval, 1);
  EXPECT_EQ(asked.long_lived_id, 0);
  const SupportSession device({.ask_approval = false, .long_lived_id = false});
  EXPECT_EQ(device.ask_approval, 0);
  const SupportSession long_lived({.ask_approval = true, .long_lived_id = true});
  EXPECT_EQ(long_lived.long_lived_id, 1);

  SessionSlot slot;
  slot.replace(std::make_shared<SupportSession>(SessionOptions{}));
  // Just created, before any session task ran: the stage is the empty text.
  const std::string text = destek_durum(slot);
  EXPECT_TRUE(text.starts_with(R"({"asama":"","kimlik":"",)")) << text;
  EXPECT_TRUE(text.ends_with(R"("davet_hata":""})")) << text;
}

TEST(DestekDurum, NullWithoutSessionThenTheLatestSession) {
  SessionSlot slot;
  EXPECT_EQ(destek_durum(slot), "null");

  auto first = new_session("111111111");
  EXPECT_EQ(slot.replace(first), nullptr);
  EXPECT_TRUE(contains(destek_durum(slot), R"("kimlik":"111111111")"));

  auto second = new_session("222222222");
  EXPECT_EQ(slot.replace(second), first);
  EXPECT_EQ(slot.get(), second);
  const std::string text = destek_durum(slot);
  EXPECT_TRUE(contains(text, R"("kimlik":"222222222")")) << text;

  // An ended session stays in the slot with its end state.
  {
    auto status = second->status.lock();
    status->asama = Stage::ended;
    status->ileti = "Oturum sona erdi.";
  }
  EXPECT_TRUE(contains(destek_durum(slot), R"({"asama":"bitti",)"));
  EXPECT_TRUE(contains(destek_durum(slot), R"("ileti":"Oturum sona erdi.")"));
}

// The only test that touches the process-wide slot, so it alone decides what it holds.
TEST(DestekDurum, ProcessSlot) {
  EXPECT_EQ(destek_durum(), "null");
  EXPECT_FALSE(destek_sohbet("merhaba"));
  destek_onay(true);  // nothing to act on: no effect, no fault
  auto session = new_session("333333333");
  session_slot().replace(session);
  EXPECT_TRUE(contains(destek_durum(), R"("kimlik":"333333333")"));
  EXPECT_EQ(agent_session_slot().get(), nullptr);
}

TEST(SessionCommands, NoSessionNoEffect) {
  SessionSlot slot;
  destek_onay(true, slot);
  destek_gezgin_izin(true, slot);
  destek_izinler(false, false, slot);
  EXPECT_FALSE(destek_sohbet("merhaba", slot));
  destek_bitir(true, slot);
  set_session_flag(true, slot);
  EXPECT_EQ(slot.get(), nullptr);
}

TEST(SessionCommands, DestekBitirStopsTheSessionWithTheMark) {
  const struct {
    std::optional<bool> tanimiyorum;
    std::uint8_t unknown_person;
  } cases[] = {{std::nullopt, 0}, {false, 0}, {true, 1}};
  for (const auto& c : cases) {
    SessionSlot slot;
    auto session = new_session();
    slot.replace(session);
    destek_bitir(c.tanimiyorum, slot);
    EXPECT_EQ(session->unknown_person, c.unknown_person);
    EXPECT_EQ(session->stop_requested, 1);
  }
}

TEST(SessionCommands, DavetVarOnlyLooksAtTheCode) {
  const std::string code = "Ab3_-Ab3_-Ab3_-Z";
  EXPECT_FALSE(davet_var());
  pending_invite_code().replace(code);
  EXPECT_TRUE(davet_var());
  EXPECT_TRUE(davet_var());
  EXPECT_TRUE(pending_invite_code().take_if_equal(code));
  EXPECT_FALSE(davet_var());
}

TEST(SessionCommands, DestekOnay) {
  for (const auto& [izin, answer] : {std::pair{true, APPROVAL_YES}, {false, APPROVAL_NO}}) {
    SessionSlot slot;
    auto session = new_session();
    slot.replace(session);
    destek_onay(izin, slot);
    EXPECT_EQ(session->approval_answer, answer);
  }
}

TEST(SessionCommands, DestekGezginIzin) {
  const struct {
    std::uint8_t before;
    bool izin;
    std::uint8_t after;
  } cases[] = {
      {EXPLORER_ASKED, false, EXPLORER_REFUSED},
      {EXPLORER_ASKED, true, EXPLORER_GRANTED},
      {EXPLORER_REFUSED, true, EXPLORER_GRANTED},
      {EXPLORER_GRANTED, false, EXPLORER_REFUSED},
  };
  for (const auto& c : cases) {
    SessionSlot slot;
    auto session = new_session();
    slot.replace(session);
    session->explorer_permission = c.before;
    {
      auto status = session->status.lock();
      status->gezgin_soru = true;
      status->gezgin_izinli = c.before == EXPLORER_GRANTED;
    }
    destek_gezgin_izin(c.izin, slot);
    EXPECT_EQ(session->explorer_permission, c.after);
    auto status = session->status.lock();
    EXPECT_FALSE(status->gezgin_soru);
    EXPECT_EQ(status->gezgin_izinli, c.izin);
  }
}

TEST(SessionCommands, DestekIzinlerChangesOnlyWhatIsGiven) {
  const struct {
    bool input_before, clipboard_before;
    std::optional<bool> giris, pano;
    bool input_after, clipboard_after;
  } cases[] = {
      {false, true, false, std::nullopt, true, true},
      {false, false, false, std::nullopt, true, false},
      {true, true, std::nullopt, true, true, false},
      {true, false, true, false, false, true},
      {true, true, std::nullopt, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SessionSlot slot;
    auto session = new_session();
    slot.replace(session);
    session->input_disabled = c.input_before;
    session->clipboard_disabled = c.clipboard_before;
    {
      auto status = session->status.lock();
      status->giris_kapali = c.input_before;
      status->pano_kapali = c.clipboard_before;
    }
    destek_izinler(c.giris, c.pano, slot);
    EXPECT_EQ(session->input_disabled, c.input_after ? 1 : 0);
    EXPECT_EQ(session->clipboard_disabled, c.clipboard_after ? 1 : 0);
    auto status = session->status.lock();
    EXPECT_EQ(status->giris_kapali, c.input_after);
    EXPECT_EQ(status->pano_kapali, c.clipboard_after);
  }
}

TEST(SessionCommands, DestekSohbetUsesTheSlotsSession) {
  SessionSlot slot;
  auto session = new_session();
  slot.replace(session);
  EXPECT_FALSE(destek_sohbet("merhaba", slot));  // not connected yet
  session->status.lock()->asama = Stage::connected;
  EXPECT_TRUE(destek_sohbet(" merhaba ", slot));
  EXPECT_EQ(*session->chat_outbox.lock(), std::vector<std::string>{"merhaba"});
}

}  // namespace
}  // namespace bz::mod

namespace bz::mod {
namespace {

// The exit's own stop (false) comes after a report the user made just before quitting; the
// report stays, and the exit waits a bounded time for the session to close with it.
TEST(SessionCommands, ReportBeforeExitIsKept) {
  SessionSlot slot;
  auto session = new_session();
  session->status.lock()->asama = Stage::connected;
  slot.replace(session);
  destek_bitir(true, slot);
  set_session_flag(false, slot);
  EXPECT_EQ(session->unknown_person, 1);
  EXPECT_EQ(session->stop_requested, 1);

  // Not yet ended: the wait gives up at its limit.
  EXPECT_FALSE(wait_for_reported_end(std::chrono::milliseconds(30), slot));
  std::thread closer([session] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    session->status.lock()->asama = Stage::ended;
    session->announce_end();
  });
  EXPECT_TRUE(wait_for_reported_end(std::chrono::seconds(20), slot));
  closer.join();
}

TEST(SessionCommands, ExitWithoutReportDoesNotWait) {
  SessionSlot empty;
  EXPECT_TRUE(wait_for_reported_end(std::chrono::hours(1), empty));
  SessionSlot slot;
  auto session = new_session();
  session->status.lock()->asama = Stage::connected;
  slot.replace(session);
  set_session_flag(false, slot);
  EXPECT_EQ(session->unknown_person, 0);
  EXPECT_TRUE(wait_for_reported_end(std::chrono::hours(1), slot));
}

}  // namespace
}  // namespace bz::mod
