#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>

#include "ev/surec/listed_owner.h"
#include "ortak/process_mode.h"

namespace bz::surec {

std::optional<uid_t> listed_owner() {
  if (!agent_mode()) return ::getuid();
  // The user of the active session on the console seat.
  char* session = nullptr;
  uid_t uid = 0;
  const int r = sd_seat_get_active("seat0", &session, &uid);
  std::free(session);
  if (r < 0) return std::nullopt;
  return uid;
}

}  // namespace bz::surec
