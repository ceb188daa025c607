#include "ev/mod/chat.h"

#include <string>

#include "ortak/utf8.h"

namespace bz::mod {

bool send_chat_message(SupportSession& session, std::string_view text) {
  const std::string_view line = utf8::trim_white_space(text);
  if (line.empty() || utf8::count_chars(line) > MAX_CHAT_CHARS) return false;
  auto status = session.status.lock();
  if (status->asama != Stage::connected) return false;
  push_chat_history(*status, true, line);
  session.chat_outbox.lock()->emplace_back(line);
  return true;
}

bool add_incoming_chat(SupportSession& session, std::string_view text) {
  const std::string visible = utf8::strip_control_chars(text);
  const std::string_view line = utf8::trim_white_space(visible);
  if (line.empty()) return false;
  push_chat_history(*session.status.lock(), false, line);
  return true;
}

}  // namespace bz::mod
