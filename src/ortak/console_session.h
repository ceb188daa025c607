#pragma once
// The person signed in at the machine's console: the active session of seat0 in logind, when it
// is a user's session (not the login screen). The agent acts as this user for file work and
// commands. The login screen's session is known too, for the service, which runs the agent on
// its display before anyone signs in. The process-wide source is replaceable, so tests bring
// their own user.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bz {

struct ConsoleUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups, the primary group included
  std::string name;
  std::filesystem::path home;
  std::string shell;        // the account's login shell; "/bin/sh" when it names none
  std::string session_id;   // logind's id of the session
  std::string display;      // DISPLAY of the session's X server (or XWayland), "" when none
  std::string xauthority;   // XAUTHORITY of the session's programs, "" when unknown
  std::string runtime_dir;  // XDG_RUNTIME_DIR ("/run/user/<uid>"), "" when missing
  // logind's Type of the session is "wayland" (its display, if any, is XWayland's)
  bool wayland_session = false;
  // WAYLAND_DISPLAY of the session's compositor (a socket's name in runtime_dir), "" when none
  std::string wayland_display;
  // The session bus ("unix:path=…" or "unix:abstract=…"), "" when unknown. It accepts only
  // connections made as the user (ortak/user_thread.h).
  std::string session_bus;
  // The login screen's session: its user is the greeter's account, and nobody is signed in.
  bool greeter = false;
};

// Texts of the helpers that act as the console user.
inline constexpr std::string_view NO_CONSOLE_USER_TEXT =
    "Karşı bilgisayarda kullanıcı oturumu açık değil.";
inline constexpr std::string_view IDENTITY_SWITCH_FAILED_TEXT = "Kullanıcı kimliğine geçilemedi.";

class ConsoleSession {
 public:
  virtual ~ConsoleSession() = default;
  // The console's active session now: a user's, the login screen's (`greeter` set), or
  // nothing. Called from any thread.
  virtual std::optional<ConsoleUser> active_session() = 0;
  // The signed-in console user now: the active session unless it is the login screen.
  std::optional<ConsoleUser> active_user() {
    auto session = active_session();
    if (!session || session->greeter) return std::nullopt;
    return session;
  }
};

// logind through sd-login: the active session of seat0 of class "user" or "greeter".
std::unique_ptr<ConsoleSession> make_logind_console_session();

// A fixed answer, for tests and for tools that name their user.
class FixedConsoleSession final : public ConsoleSession {
 public:
  explicit FixedConsoleSession(std::optional<ConsoleUser> user) : user_(std::move(user)) {}
  std::optional<ConsoleUser> active_session() override { return user_; }

 private:
  std::optional<ConsoleUser> user_;
};

// The console user as the process-wide source sees it (logind unless replaced).
std::optional<ConsoleUser> console_user();
// The console's active session as the process-wide source sees it, the login screen included:
// whose display, sound and session bus the agent serves.
std::optional<ConsoleUser> console_seat_session();
// Replaces the process-wide source; thread-safe. nullptr goes back to logind.
void set_console_session(std::shared_ptr<ConsoleSession> session);

// Whether a session bus address taken from the session's programs may be given to the agent:
// one plain Unix socket ("unix:path=/…" or "unix:abstract=…", optionally with its guid). The
// values come from the user's own programs, and an address of another transport ("unixexec:",
// "tcp:") would make a root process run a program or reach the network.
bool plain_unix_bus_address(std::string_view address);

// uid, gid, name, home, shell and groups of an account from the user database, or nothing when
// the account is unknown. The session fields stay empty.
std::optional<ConsoleUser> account_of(uid_t uid);

}  // namespace bz
