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

bool is_socket_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// What logind does not keep, taken from the environment of the session's own programs: the
// variables wanted are those the session has no better source for.
struct SessionEnvironment {
  bool want_display = false, want_wayland = false, want_bus = false;
  std::string display;
  std::string xauthority;
  std::string wayland_display;
  std::string session_bus;
  bool complete() const {
    return (!want_display || !display.empty()) && !xauthority.empty() &&
           (!want_wayland || !wayland_display.empty()) && (!want_bus || !session_bus.empty());
  }
};

}  // namespace

bool plain_unix_bus_address(std::string_view address) {
  if (address.find(';') != std::string_view::npos) return false;  // a list of addresses
  std::string_view rest;
  if (address.starts_with("unix:path=/")) {
    rest = address.substr(10);
  } else if (address.starts_with("unix:abstract=")) {
    rest = address.substr(14);
  } else {
    return false;
  }
  const std::size_t comma = rest.find(',');
  if (comma == 0) return false;
  if (comma == std::string_view::npos) return true;
  const std::string_view guid = rest.substr(comma + 1);
  return guid.starts_with("guid=") && guid.size() > 5 &&
         guid.substr(5).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

namespace {

// A Wayland display name: a socket's name in the runtime folder, never a path.
bool plain_socket_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
             std::string_view::npos;
}

// An X display of this machine: ":N" or ":N.S", never a host's.
bool local_display_name(std::string_view name) {
  return name.size() > 1 && name[0] == ':' &&
         name.find_first_not_of("0123456789.", 1) == std::string_view::npos;
}

void take_variable(std::string_view item, SessionEnvironment& found) {
  if (found.want_display && found.display.empty() && item.starts_with("DISPLAY=") &&
      local_display_name(item.substr(8))) {
    found.display = std::string(item.substr(8));
  } else if (found.xauthority.empty() && item.starts_with("XAUTHORITY=/")) {
    found.xauthority = std::string(item.substr(11));
  } else if (found.want_wayland && found.wayland_display.empty() &&
             item.starts_with("WAYLAND_DISPLAY=") && plain_socket_name(item.substr(16))) {
    found.wayland_display = std::string(item.substr(16));
  } else if (found.want_bus && found.session_bus.empty() &&
             item.starts_with("DBUS_SESSION_BUS_ADDRESS=") &&
             plain_unix_bus_address(item.substr(25))) {
    found.session_bus = std::string(item.substr(25));
  }
}

// The first processes of the session that run as its user and have a variable set name it.
void scan_session_environment(const std::string& session_id, uid_t uid, SessionEnvironment& found) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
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
    const auto environ =
        read_small_text_file(std::filesystem::path("/proc") / entry->d_name / "environ", 1 << 20);
    if (!environ) continue;
    std::string_view rest = *environ;
    while (!rest.empty()) {
      const std::size_t end_of = rest.find('\0');
      take_variable(rest.substr(0, end_of), found);
      rest = end_of == std::string_view::npos ? std::string_view{} : rest.substr(end_of + 1);
    }
    if (found.complete()) break;
  }
  ::closedir(dir);
}

class LogindConsoleSession final : public ConsoleSession {
 public:
  std::optional<ConsoleUser> active_session() override {
    char* raw_session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &raw_session, &uid) < 0 || !raw_session) return std::nullopt;
    const std::string session_id = take(raw_session);

    char* raw_class = nullptr;
    if (sd_session_get_class(session_id.c_str(), &raw_class) < 0) return std::nullopt;
    const std::string session_class = take(raw_class);
    if (session_class != "user" && session_class != "greeter") return std::nullopt;

    auto user = account_of(uid);
    if (!user) return std::nullopt;
    user->session_id = session_id;
    user->greeter = session_class == "greeter";
    char* raw_display = nullptr;
    if (sd_session_get_display(session_id.c_str(), &raw_display) >= 0) {
      user->display = take(raw_display);
    }
    const std::filesystem::path runtime = "/run/user/" + std::to_string(uid);
    if (is_folder(runtime)) user->runtime_dir = runtime;
    char* raw_type = nullptr;
    const bool wayland =
        sd_session_get_type(session_id.c_str(), &raw_type) >= 0 && take(raw_type) == "wayland";
    user->wayland_session = wayland;
    // The user bus of systemd's user manager, where Debian's dbus-user-session puts it.
    if (!user->runtime_dir.empty() && is_socket_file(runtime / "bus")) {
      user->session_bus = "unix:path=" + (runtime / "bus").string();
    }

    SessionEnvironment found;
    // A Wayland session's X display is its XWayland's, which only its programs know.
    found.want_display = user->display.empty();
    found.want_wayland = wayland && !user->runtime_dir.empty();
    found.want_bus = user->session_bus.empty();
    scan_session_environment(session_id, uid, found);
    if (user->display.empty()) user->display = std::move(found.display);
    user->xauthority = std::move(found.xauthority);
    if (user->xauthority.empty() && !user->display.empty()) {
      const auto guess = user->home / ".Xauthority";
      struct stat info {};
      if (::stat(guess.c_str(), &info) == 0 && S_ISREG(info.st_mode)) user->xauthority = guess;
    }
    if (found.want_wayland) {
      if (!found.wayland_display.empty() && is_socket_file(runtime / found.wayland_display)) {
        user->wayland_display = found.wayland_display;
      } else if (is_socket_file(runtime / "wayland-0")) {
        user->wayland_display = "wayland-0";
      }
    }
    if (user->session_bus.empty()) user->session_bus = std::move(found.session_bus);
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
