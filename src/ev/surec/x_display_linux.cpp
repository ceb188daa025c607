#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "ev/surec/x_display.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz::surec {
namespace {

constexpr std::uint16_t FAMILY_LOCAL = 256;
constexpr std::uint16_t FAMILY_WILD = 65535;
constexpr std::size_t MAX_FILE = 65536;

std::string display_number(std::string_view display) {
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return {};
  std::string_view number = display.substr(colon + 1);
  return std::string(number.substr(0, number.find('.')));
}

// The user's cookie file, read only when it is a plain file that user owns: the path comes
// from the user's session, and the agent reads it with its own rights.
std::optional<std::string> read_users_file(const std::string& path, uid_t owner) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner &&
      static_cast<std::size_t>(st.st_size) <= MAX_FILE) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = ::read(fd, data.data(), data.size());
    if (n >= 0) {
      data.resize(static_cast<std::size_t>(n));
      out = std::move(data);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<std::string> xauthority_cookie(std::string_view file, std::string_view display) {
  const std::string number = display_number(display);
  std::size_t pos = 0;
  const auto u16 = [&](std::uint16_t& v) {
    if (file.size() - pos < 2) return false;
    v = static_cast<std::uint16_t>((static_cast<unsigned char>(file[pos]) << 8) |
                                   static_cast<unsigned char>(file[pos + 1]));
    pos += 2;
    return true;
  };
  const auto counted = [&](std::string_view& out) {
    std::uint16_t n = 0;
    if (!u16(n) || file.size() - pos < n) return false;
    out = file.substr(pos, n);
    pos += n;
    return true;
  };
  while (pos < file.size()) {
    std::uint16_t family = 0;
    std::string_view address, entry_number, name, data;
    if (!u16(family) || !counted(address) || !counted(entry_number) || !counted(name) ||
        !counted(data)) {
      return std::nullopt;
    }
    if ((family == FAMILY_LOCAL || family == FAMILY_WILD) &&
        (entry_number.empty() || entry_number == number) && name == "MIT-MAGIC-COOKIE-1") {
      return std::string(data);
    }
  }
  return std::nullopt;
}

std::optional<XDisplayTarget> window_title_display() {
  if (!agent_mode()) return XDisplayTarget{};
  const auto user = console_user();
  if (!user || user->display.empty()) return std::nullopt;
  XDisplayTarget target{user->display, std::nullopt};
  if (!user->xauthority.empty()) {
    if (auto file = read_users_file(user->xauthority, user->uid)) {
      target.cookie = xauthority_cookie(*file, user->display);
    }
  }
  return target;
}

}  // namespace bz::surec
