#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ortak/console_session.h"
#include "ortak/text_file_linux.h"

namespace bz {
namespace {

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

std::string take(char* raw) { return raw ? std::string(Text(raw).get()) : std::string(); }

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XAUTHORITY is not kept by logind: it is in the environment of the session's own programs.
// The first process of the session that runs as its user and has it set names the file.
std::string session_xauthority(const std::string& session_id, uid_t uid) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    struct stat owner_info {};
    if (::stat((std::string("/proc/") + entry->d_name).c_str(), &owner_info) != 0 ||
        owner_info.st_uid != uid) {
      continue;  // cheap first sieve: only the user's own processes can be the session's
    }
    char* raw = nullptr;
    if (sd_pid_get_session(static_cast<pid_t>(pid), &raw) < 0) continue;
    if (take(raw) != session_id) continue;
    uid_t owner = 0;
    if (sd_pid_get_owner_uid(static_cast<pid_t>(pid), &owner) < 0 || owner != uid) continue;
    const auto environ = read_small_text_file(
        std::filesystem::path("/proc") / entry->d_name / "environ", 1 << 20);
    if (!environ) continue;
    std::string_view rest = *environ;
    while (!rest.empty()) {
      const std::size_t end_of = rest.find('\0');
      const std::string_view item = rest.substr(0, end_of);
      if (item.starts_with("XAUTHORITY=") && item.size() > 11 && item[11] == '/') {
        found = std::string(item.substr(11));
        break;
      }
      rest = end_of == std::string_view::npos ? std::string_view{} : rest.substr(end_of + 1);
    }
    if (!found.empty()) break;
  }
  ::closedir(dir);
  return found;
}

class LogindConsoleSession final : public ConsoleSession {
 public:
  std::optional<ConsoleUser> active_user() override {
    char* raw_session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &raw_session, &uid) < 0 || !raw_session) return std::nullopt;
    const std::string session_id = take(raw_session);

    char* raw_class = nullptr;
    if (sd_session_get_class(session_id.c_str(), &raw_class) < 0) return std::nullopt;
    if (take(raw_class) != "user") return std::nullopt;  // the login screen signs nobody in

    auto user = account_of(uid);
    if (!user) return std::nullopt;
    user->session_id = session_id;
    char* raw_display = nullptr;
    if (sd_session_get_display(session_id.c_str(), &raw_display) >= 0) {
      user->display = take(raw_display);
    }
    user->xauthority = session_xauthority(session_id, uid);
    if (user->xauthority.empty() && !user->display.empty()) {
      const auto guess = user->home / ".Xauthority";
      struct stat info {};
      if (::stat(guess.c_str(), &info) == 0 && S_ISREG(info.st_mode)) user->xauthority = guess;
    }
    const std::filesystem::path runtime = "/run/user/" + std::to_string(uid);
    if (is_folder(runtime)) user->runtime_dir = runtime;
    return user;
  }
};

}  // namespace

std::unique_ptr<ConsoleSession> make_logind_console_session() {
  return std::make_unique<LogindConsoleSession>();
}

std::optional<ConsoleUser> account_of(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  ConsoleUser user;
  user.uid = found->pw_uid;
  user.gid = found->pw_gid;
  user.name = found->pw_name ? found->pw_name : "";
  user.home = found->pw_dir ? found->pw_dir : "";
  user.shell = found->pw_shell && found->pw_shell[0] == '/' ? found->pw_shell : "/bin/sh";

  int count = 16;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
    if (count <= static_cast<int>(groups.size())) return std::nullopt;
    groups.resize(static_cast<std::size_t>(count));
  }
  groups.resize(static_cast<std::size_t>(count));
  user.groups = std::move(groups);
  return user;
}

}  // namespace bz
