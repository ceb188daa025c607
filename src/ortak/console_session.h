#pragma once
// The person signed in at the machine's console: the active session of seat0 in logind, when it
// is a user's session (not the login screen). The agent acts as this user for file work and
// commands. The process-wide source is replaceable, so tests bring their own user.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
  std::string display;      // DISPLAY of the session's X server, "" when it has none
  std::string xauthority;   // XAUTHORITY of the session's programs, "" when unknown
  std::string runtime_dir;  // XDG_RUNTIME_DIR ("/run/user/<uid>"), "" when missing
};

// Texts of the helpers that act as the console user.
inline constexpr std::string_view NO_CONSOLE_USER_TEXT =
    "Karşı bilgisayarda kullanıcı oturumu açık değil.";
inline constexpr std::string_view IDENTITY_SWITCH_FAILED_TEXT = "Kullanıcı kimliğine geçilemedi.";

class ConsoleSession {
 public:
  virtual ~ConsoleSession() = default;
  // The signed-in console user now, or nothing. Called from any thread.
  virtual std::optional<ConsoleUser> active_user() = 0;
};

// logind through sd-login: the active session of seat0 of class "user".
std::unique_ptr<ConsoleSession> make_logind_console_session();

// A fixed answer, for tests and for tools that name their user.
class FixedConsoleSession final : public ConsoleSession {
 public:
  explicit FixedConsoleSession(std::optional<ConsoleUser> user) : user_(std::move(user)) {}
  std::optional<ConsoleUser> active_user() override { return user_; }

 private:
  std::optional<ConsoleUser> user_;
};

// The console user as the process-wide source sees it (logind unless replaced).
std::optional<ConsoleUser> console_user();
// Replaces the process-wide source; thread-safe. nullptr goes back to logind.
void set_console_session(std::shared_ptr<ConsoleSession> session);

// uid, gid, name, home, shell and groups of an account from the user database, or nothing when
// the account is unknown. The session fields stay empty.
std::optional<ConsoleUser> account_of(uid_t uid);

}  // namespace bz
