#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "ev/cihaz/autostart.h"
#include "ortak/process_mode.h"
#include "ortak/program_folders.h"
#include "ortak/random_bytes.h"
#include "ortak/unique_fd.h"

namespace bz::cihaz {
namespace {

std::optional<std::string> own_program() {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// One argument of the Exec key: quoted, with the characters that are special inside quotes
// escaped, and then written as a desktop-entry string (each backslash doubled once more).
std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (const char c : quoted) {
    if (c == '\\') out += '\\';
    if (c == '%') out += '%';  // "%%" is a literal percent sign, not a field code
    out += c;
  }
  return out;
}

bool has_control_chars(std::string_view text) {
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::filesystem::path autostart_path() {
  return folder_roots().config_home / "autostart" / std::string(AUTOSTART_FILE);
}

std::string autostart_entry(std::string_view program) {
  return "[Desktop Entry]\nType=Application\nName=Brisundal Duzu\nExec=" + exec_argument(program) +
         " --arka-plan\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

void set_autostart(bool on) {
  if (machine_mode()) return;
  const std::filesystem::path path = autostart_path();
  if (path.parent_path().parent_path().empty()) return;  // no configuration folder known
  const std::string name(AUTOSTART_FILE);
  std::error_code ignored;
  if (on) std::filesystem::create_directories(path.parent_path(), ignored);
  UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return;
  if (!on) {
    ::unlinkat(folder.get(), name.c_str(), 0);
    return;
  }
  const auto program = own_program();
  if (!program || has_control_chars(*program)) return;
  const std::string entry = autostart_entry(*program);
  const std::string temporary = "." + name + ".yeni-" + random_hex(8);
  UniqueFd fd(::openat(folder.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return;
  const bool written = ::write(fd.get(), entry.data(), entry.size()) ==
                           static_cast<ssize_t>(entry.size()) &&
                       ::fsync(fd.get()) == 0;
  fd.reset();
  if (!written || ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
    ::unlinkat(folder.get(), temporary.c_str(), 0);
}

}  // namespace bz::cihaz
