#include "ev/mod/chat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "repeat_text.h"

namespace bz::mod {
namespace {

using testing::repeat;

TEST(SendChatMessage, Rules) {
  const struct {
    const char* name;
    Stage stage;
    std::string text;
    bool sent;
    std::string stored;  // the line in the history and the outbox when sent
  } cases[] = {
      {"blanks only", Stage::connected, " \t\n\u3000\u00A0 ", false, ""},
      {"empty", Stage::connected, "", false, ""},
      {"2000 two-byte characters", Stage::connected, repeat("ç", 2000), true, repeat("ç", 2000)},
      {"2001 characters", Stage::connected, repeat("ç", 2001), false, ""},
      {"2000 characters between blanks", Stage::connected, "  " + repeat("a", 2000) + "\u2003", true,
       repeat("a", 2000)},
      {"word between blanks", Stage::connected, "  \tmerhaba dünya\u00A0\r\n", true, "merhaba dünya"},
      {"while connecting", Stage::connecting, "merhaba", false, ""},
      {"while waiting", Stage::waiting, "merhaba", false, ""},
      {"after the end", Stage::ended, "merhaba", false, ""},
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

TEST(IncomingChat, ControlCharactersAreRemovedBeforeTheLineIsTrimmedAndKept) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> stored;  // nothing: no line added
  } cases[] = {
      {"word between blanks", "\u3000 selam \n", "selam"},
      {"controls inside a line", "a\x01" "b\x1B[2Jc\x7F\u0085" "d\u009F", "ab[2Jcd"},
      {"line breaks inside a line", "bir\r\niki", "biriki"},
      {"tabs inside a line stay", "\tad\tsoyad\t", "ad\tsoyad"},
      {"controls only", std::string(2000, '\x01'), std::nullopt},
      {"controls around a blank", "\x01 \x02", std::nullopt},
      {"blanks only", "   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SupportSession session({});
    EXPECT_EQ(add_incoming_chat(session, c.text), c.stored.has_value());
    const std::vector<ChatMessage> history = session.status.lock()->sohbet;
    if (c.stored) {
      EXPECT_EQ(history, (std::vector<ChatMessage>{{false, *c.stored}}));
    } else {
      EXPECT_TRUE(history.empty());
    }
  }
}

// Each control character is written as six bytes ("\u0001") in the record that the pages read
// every 700 ms; 200 full lines of them made every record 2.4 MB.
TEST(IncomingChat, LinesOfControlCharactersKeepTheStatusRecordSmall) {
  SupportSession session({});
  for (int i = 0; i < 200; ++i) add_incoming_chat(session, "satır" + std::string(1995, '\x01'));
  const std::string record = status_json(*session.status.lock());
  EXPECT_EQ(session.status.lock()->sohbet.size(), 200u);
  EXPECT_LT(record.size(), 16u * 1024) << "the record is " << record.size() << " bytes";
}

TEST(SendChatMessage, LinesQueueInOrderAfterIncomingOnes) {
  SupportSession session({});
  session.status.lock()->asama = Stage::connected;
  add_incoming_chat(session, repeat("ğ", 2500));
  ASSERT_TRUE(send_chat_message(session, "bir"));
  ASSERT_TRUE(send_chat_message(session, " iki "));
  EXPECT_EQ(session.status.lock()->sohbet,
            (std::vector<ChatMessage>{{false, repeat("ğ", 2000)}, {true, "bir"}, {true, "iki"}}));
  EXPECT_EQ(*session.chat_outbox.lock(), (std::vector<std::string>{"bir", "iki"}));
}

}  // namespace
}  // namespace bz::mod
