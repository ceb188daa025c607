#include "ev/mod/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bz::mod {
namespace {

std::string repeat(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(SendChatMessage, Rules) {
  const struct {
    const char* name;
    std::string_view stage;
    std::string text;
    bool sent;
    std::string stored;  // the line in the history and the outbox when sent
  } cases[] = {
      {"blanks only", STAGE_BAGLI, " \t\n\u3000\u00A0 ", false, ""},
      {"empty", STAGE_BAGLI, "", false, ""},
      {"2000 two-byte characters", STAGE_BAGLI, repeat("ç", 2000), true, repeat("ç", 2000)},
      {"2001 characters", STAGE_BAGLI, repeat("ç", 2001), false, ""},
      {"2000 characters between blanks", STAGE_BAGLI, "  " + repeat("a", 2000) + "\u2003", true,
       repeat("a", 2000)},
      {"word between blanks", STAGE_BAGLI, "  \tmerhaba dünya\u00A0\r\n", true, "merhaba dünya"},
      {"while connecting", STAGE_BAGLANIYOR, "merhaba", false, ""},
      {"while waiting", STAGE_BEKLIYOR, "merhaba", false, ""},
      {"after the end", STAGE_BITTI, "merhaba", false, ""},
  };
  for (const auto& c : cases) {
    SupportSession session({});
    session.status.lock()->asama = c.stage;
    EXPECT_EQ(send_chat_message(session, c.text), c.sent) << c.name;
    const std::vector<ChatMessage> history = session.status.lock()->sohbet;
    const std::vector<std::string> outbox = *session.chat_outbox.lock();
    if (c.sent) {
      EXPECT_EQ(history, (std::vector<ChatMessage>{{true, c.stored}})) << c.name;
      EXPECT_EQ(outbox, std::vector<std::string>{c.stored}) << c.name;
    } else {
      EXPECT_TRUE(history.empty()) << c.name;
      EXPECT_TRUE(outbox.empty()) << c.name;
    }
  }
}

TEST(SendChatMessage, LinesQueueInOrderAfterIncomingOnes) {
  SupportSession session({});
  session.status.lock()->asama = STAGE_BAGLI;
  add_incoming_chat(session, repeat("ğ", 2500));
  ASSERT_TRUE(send_chat_message(session, "bir"));
  ASSERT_TRUE(send_chat_message(session, " iki "));
  EXPECT_EQ(session.status.lock()->sohbet,
            (std::vector<ChatMessage>{{false, repeat("ğ", 2000)}, {true, "bir"}, {true, "iki"}}));
  EXPECT_EQ(*session.chat_outbox.lock(), (std::vector<std::string>{"bir", "iki"}));
}

}  // namespace
}  // namespace bz::mod
