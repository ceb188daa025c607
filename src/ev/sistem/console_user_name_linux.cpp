#include <unistd.h>

#include "ev/sistem/console_user_name.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz::sistem {

std::optional<std::string> console_user_name() {
  const auto user = agent_mode() ? console_user() : account_of(::getuid());
  if (!user) return std::nullopt;
  return user->name;
}

}  // namespace bz::sistem
