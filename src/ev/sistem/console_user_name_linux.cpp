#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "ev/sistem/console_user_name.h"
#include "ortak/process_mode.h"

namespace bz::sistem {

std::optional<std::string> console_user_name() {
  uid_t uid = ::getuid();
  if (agent_mode()) {
    char* session = nullptr;
    const int r = sd_seat_get_active("seat0", &session, &uid);
    std::free(session);
    if (r < 0) return std::nullopt;
  }
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

}  // namespace bz::sistem
