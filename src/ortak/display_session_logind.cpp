// The session's kind from the environment and logind (sd-login).

#include <systemd/sd-login.h>

#include <cstdlib>
#include <string>

#include "ortak/display_session.h"

namespace bz {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string session_type(const char* session) {
  char* type = nullptr;
  if (sd_session_get_type(session, &type) < 0 || type == nullptr) return {};
  std::string out(type);
  std::free(type);
  return out;
}

// logind's Type of this process's session, else of seat0's active session.
std::string logind_type() {
  char* own = nullptr;
  if (sd_pid_get_session(0, &own) >= 0 && own != nullptr) {
    std::string type = session_type(own);
    std::free(own);
    if (!type.empty()) return type;
  }
  char* active = nullptr;
  if (sd_seat_get_active("seat0", &active, nullptr) >= 0 && active != nullptr) {
    std::string type = session_type(active);
    std::free(active);
    return type;
  }
  return {};
}

}  // namespace

DisplaySession display_session() {
  static const DisplaySession kind =
      choose_display_session(env("XDG_SESSION_TYPE"), logind_type(), env("WAYLAND_DISPLAY"));
  return kind;
}

}  // namespace bz
