#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "main/shell_core/acilis/single_instance.h"
#include "ortak/clock.h"
#include "ortak/json.h"

namespace bz::app {
namespace {

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::string encode_handover(const Handover& handover) {
  Json body = {{"argv", handover.args}, {"cwd", handover.working_folder}};
  const std::string text = dump_json(body);
  const auto length = static_cast<std::uint32_t>(text.size());
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return frame + text;
}

std::optional<Handover> decode_handover_body(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto argv = parsed->find("argv");
  const auto cwd = parsed->find("cwd");
  if (argv == parsed->end() || !argv->is_array() || cwd == parsed->end() || !cwd->is_string())
    return std::nullopt;
  Handover handover;
  for (const auto& arg : *argv) {
    if (!arg.is_string()) return std::nullopt;
    handover.args.push_back(arg.get<std::string>());
  }
  handover.working_folder = cwd->get<std::string>();
  return handover;
}

Result<InstancePaths> instance_paths(std::string_view app_id) {
  std::filesystem::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    folder = runtime;
  } else {
    folder = "/tmp/" + std::string(app_id) + "-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(errno_text("Klasör oluşturulamadı " + folder.string()));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
      return fail("Klasör bu kullanıcıya ait ya da özel değil: " + folder.string());
  }
  InstancePaths paths{folder / (std::string(app_id) + ".lock"),
                      folder / (std::string(app_id) + ".sock")};
  // sockaddr_un holds at most 107 bytes of path.
  if (paths.socket.string().size() >= sizeof(sockaddr_un{}.sun_path))
    return fail("Soket yolu çok uzun: " + paths.socket.string());
  return paths;
}

Result<std::optional<UniqueFd>> try_instance_lock(const std::filesystem::path& lock_path) {
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return fail(errno_text("Kilit dosyası açılamadı " + lock_path.string()));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<UniqueFd>(std::move(fd));
  if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
  return fail(errno_text("Kilit alınamadı " + lock_path.string()));
}

bool peer_is_same_user(int socket_fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

Result<void> hand_over(const std::filesystem::path& socket_path, const Handover& handover,
                       std::chrono::milliseconds patience) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const auto deadline = std::chrono::steady_clock::now() + patience;
  UniqueFd fd;
  for (;;) {
    fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fail(errno_text("Soket açılamadı"));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      break;
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(errno_text("Çalışan uygulamaya bağlanılamadı"));
    // The first instance holds the lock but is still starting: it listens shortly.
    program_clock().sleep_for(std::chrono::milliseconds(50));
  }
  if (!peer_is_same_user(fd.get()))
    return fail("Çalışan uygulamanın soketi başka bir kullanıcıya ait.");
  if (!send_all(fd.get(), encode_handover(handover)))
    return fail(errno_text("Bağımsız değişkenler gönderilemedi"));

  // The acknowledgement says the running instance took the hand-over.
  std::string ack;
  while (ack.size() < HANDOVER_ACK.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline + std::chrono::seconds(5) - std::chrono::steady_clock::now());
    pollfd waiting{fd.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return fail("Çalışan uygulama yanıt vermedi.");
    char buffer[8];
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return fail("Çalışan uygulama bağlantıyı kapattı.");
    ack.append(buffer, static_cast<std::size_t>(got));
  }
  if (ack.substr(0, HANDOVER_ACK.size()) != HANDOVER_ACK)
    return fail("Çalışan uygulama devri kabul etmedi.");
  return {};
}

}  // namespace bz::app
