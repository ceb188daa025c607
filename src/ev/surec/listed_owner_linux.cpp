#include <unistd.h>

#include "ev/surec/listed_owner.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz::surec {

std::optional<uid_t> listed_owner() {
  if (!agent_mode()) return ::getuid();
  if (const auto user = console_user()) return user->uid;
  return std::nullopt;
}

}  // namespace bz::surec
