#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ortak/console_session.h"
#include "ortak/session_programs_linux.h"
#include "ortak/x_display_choice.h"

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
    std::string file_display;
    if (sd_session_get_display(session_id.c_str(), &raw_display) >= 0) {
      file_display = take(raw_display);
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
    found.want_display = file_display.empty();
    found.want_wayland = wayland && !user->runtime_dir.empty();
    found.want_bus = user->session_bus.empty();
    scan_session_environment(session_id, uid, found);
    // The sources that cost nothing more than this scan: the service asks them every few seconds
    // (the agent asks the desktop's own as well, at each session's start).
    static constexpr XDisplaySource ORDER[] = {
        XDisplaySource::SESSION_FILE, XDisplaySource::SESSION_SCOPE, XDisplaySource::HOME_FILE};
    const XDisplayChoice x = find_x_display(uid, ORDER, [&](XDisplaySource source) {
      if (source == XDisplaySource::HOME_FILE) return home_cookie_offer(user->home);
      XDisplayOffer offer;
      offer.display = source == XDisplaySource::SESSION_FILE ? file_display : found.display;
      if (source == XDisplaySource::SESSION_SCOPE) {
        offer.xauthority = found.xauthority;
        if (!offer.xauthority.empty()) offer.cookie = read_cookie_file(offer.xauthority);
      }
      return offer;
    });
    user->display = x.display;
    user->xauthority = x.xauthority;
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
