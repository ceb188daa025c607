#include "ortak/console_session.h"

#include <mutex>

namespace bz {
namespace {

std::mutex source_mutex;
std::shared_ptr<ConsoleSession> source;

std::shared_ptr<ConsoleSession> current_source() {
  const std::lock_guard lock(source_mutex);
  if (!source) source = make_logind_console_session();
  return source;
}

}  // namespace

std::optional<ConsoleUser> console_user() { return current_source()->active_user(); }

std::optional<ConsoleUser> console_seat_session() { return current_source()->active_session(); }

void set_console_session(std::shared_ptr<ConsoleSession> session) {
  const std::lock_guard lock(source_mutex);
  source = std::move(session);
}

}  // namespace bz
