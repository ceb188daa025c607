#include "ev/dosya/file_receive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "ev/dosya/file_names.h"
#include "ortak/fd_io.h"
#include "ortak/rename_no_replace.h"
#include "ortak/utf8.h"

namespace bz::dosya {
namespace {

// Runs work under the transfer's identity; the identity's failure text, or nothing.
template <class Fn>
Result<void> as_identity(const FileIdentity& identity, Fn&& work) {
  if (!identity) {
    work();
    return {};
  }
  return identity(std::function<void()>(std::forward<Fn>(work)));
}

bool entry_exists(int dir, const std::string& name) {
  struct stat st{};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entry `name` in `dir` is still the file open as `fd` (not swapped for another entry or a
// link since it was created).
bool same_file(int dir, const std::string& name, int fd) {
  struct stat entry{};
  struct stat open{};
  return ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         S_ISREG(entry.st_mode) && entry.st_dev == open.st_dev && entry.st_ino == open.st_ino;
}

// Deletes the partial file of a transfer that has been taken out of its state.
void discard(ReceiveTransfer& transfer) {
  transfer.file.reset();
  const int dir = transfer.dir.get();
  const std::string part = transfer.part_name;
  (void)as_identity(transfer.identity, [dir, part] { ::unlinkat(dir, part.c_str(), 0); });
}

std::optional<std::uint64_t> declared_size(const Json& message) {
  const auto it = message.find("boyut");
  if (it == message.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The folder of a new transfer, open; a failure text for the peer.
Result<UniqueFd> open_folder(const std::optional<std::filesystem::path>& target,
                             const std::filesystem::path& incoming, const ReceiveContext& context) {
  UniqueFd dir;
  bool created = true;
  auto switched = as_identity(context.identity, [&] {
    if (target) {
      dir = UniqueFd(::open(target->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      return;
    }
    std::error_code ec;
    std::filesystem::create_directories(incoming, ec);
    if (ec) {
      created = false;
      return;
    }
    // The product's own folder is never a link: a planted one must not lead the files elsewhere.
    dir = UniqueFd(::open(incoming.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  });
  if (!switched) return fail(switched.error());
  if (dir.valid()) return dir;
  if (target) return fail(std::string(TEXT_FOLDER_NOT_FOUND));
  (void)created;
  return fail(std::string(TEXT_INCOMING_NOT_CREATED));
}

ReceiveOutcome reply(Json value) { return ReceiveOutcome{std::move(value), std::nullopt, {}}; }

ReceiveOutcome start_transfer(FileReceiveState& state, const Json& message,
                              const std::optional<std::filesystem::path>& target,
                              const ReceiveContext& context) {
  abort_file_receive(state);
  const std::string id = message_id(message);
  const auto size = declared_size(message);
  if (!size || *size > MAX_FILE_BYTES) return reply(file_error_reply(id, TEXT_TOO_LARGE));
  if (saturating_add(state.accepted_bytes->load(), *size) > MAX_CONNECTION_BYTES) {
    return reply(file_error_reply(id, TEXT_CONNECTION_LIMIT));
  }
  std::filesystem::path folder;
  if (target) {
    folder = *target;
  } else {
    auto incoming = context.incoming_folder ? context.incoming_folder()
                                            : Result<std::filesystem::path>(
                                                  fail(std::string(TEXT_NO_INCOMING_FOLDER)));
    if (!incoming) return reply(file_error_reply(id, TEXT_NO_INCOMING_FOLDER));
    folder = std::move(*incoming);
  }
  auto dir = open_folder(target, folder, context);
  if (!dir) return reply(file_error_reply(id, dir.error()));

  const auto ad = message.find("ad");
  const std::string name = sanitize_file_name(ad != message.end() && ad->is_string()
                                                  ? ad->get_ref<const std::string&>()
                                                  : std::string());
  const bool as_user = target.has_value();
  std::optional<Result<TargetFile>> created;
  auto switched = as_identity(context.identity, [&] {
    created.emplace(unique_target_file(dir->get(), name, as_user));
  });
  if (!switched) return reply(file_error_reply(id, switched.error()));
  if (!*created) return reply(file_error_reply(id, created->error()));

  ReceiveTransfer transfer;
  transfer.id = id;
  transfer.name = name;
  transfer.folder = folder;
  transfer.part_name = std::move((*created)->part_name);
  transfer.final_name = std::move((*created)->final_name);
  transfer.size = *size;
  transfer.dir = std::move(*dir);
  transfer.file = std::move((*created)->file);
  transfer.as_user = as_user;
  transfer.identity = context.identity;
  state.current.emplace(std::move(transfer));
  return reply(Json{{"id", id}, {"t", "hazir"}});
}

ReceiveOutcome finish_transfer(FileReceiveState& state, const Json& message,
                               const ReceiveContext& context) {
  if (!state.current) return {};
  ReceiveTransfer transfer = std::move(*state.current);
  state.current.reset();
  const std::string id = message_id(message);
  if (id != transfer.id || transfer.received != transfer.size) {
    discard(transfer);
    return reply(file_error_reply(id, TEXT_INCOMPLETE));
  }
  const std::string digest = transfer.digest.finish_hex();
  if (context.check_sender_digest && json_text(message, "sha256") != digest) {
    discard(transfer);
    return reply(file_error_reply(id, TEXT_CORRUPT));
  }
  const int dir = transfer.dir.get();
  // Only the file written here is renamed: an entry put in its place is not taken as the file.
  const bool ours = same_file(dir, transfer.part_name, transfer.file.get());
  const bool closed = ::close(transfer.file.release()) == 0;
  bool renamed = false;
  auto switched = as_identity(transfer.identity, [&] {
    renamed = ours && closed && rename_no_replace(dir, transfer.part_name, transfer.final_name) == 0;
  });
  if (!switched || !renamed) {
    discard(transfer);
    return reply(file_error_reply(id, TEXT_NOT_SAVED));
  }
  std::uint64_t before = state.accepted_bytes->load();
  while (!state.accepted_bytes->compare_exchange_weak(before, saturating_add(before, transfer.size))) {
  }
  ReceiveOutcome outcome;
  outcome.reply = Json{{"ad", transfer.final_name},
                       {"id", id},
                       {"sha256", digest},
                       {"t", "tamam"}};
  outcome.saved_name = transfer.final_name;
  outcome.saved_path = transfer.final_path();
  return outcome;
}

}  // namespace

FileReceiveState::~FileReceiveState() { abort_file_receive(*this); }

Json file_error_reply(std::string_view id, std::string_view text) {
  return Json{{"id", std::string(id)}, {"ileti", std::string(text)}, {"t", "hata"}};
}

std::string message_id(const Json& message) {
  const auto it = message.find("id");
  if (it == message.end() || !it->is_string()) return {};
  return std::string(utf8::cut_chars(it->get_ref<const std::string&>(), MAX_ID_CHARS));
}

Result<TargetFile> unique_target_file(int dir, const std::string& name, bool as_user) {
  std::string final_name = name;
  for (unsigned n = 2; entry_exists(dir, final_name); ++n) {
    if (n > MAX_NAME_NUMBER) {
      // Every numbered name is taken: the plain name stays, and the rename at the end refuses
      // to replace the file that holds it.
      final_name = name;
      break;
    }
    final_name = numbered_name(name, n);
  }
  std::string part_name = final_name + std::string(PART_SUFFIX);
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir, part_name.c_str(), FLAGS, 0666);
  if (fd < 0 && errno == EEXIST && !as_user) {
    // A partial file left behind is started afresh; the entry itself goes, so a link there is
    // removed rather than followed.
    if (::unlinkat(dir, part_name.c_str(), 0) == 0) fd = ::openat(dir, part_name.c_str(), FLAGS, 0666);
  }
  if (fd < 0) {
    const bool denied = errno == EACCES || errno == EPERM || errno == EROFS;
    return fail(std::string(denied ? TEXT_NO_WRITE_PERMISSION : TEXT_NOT_CREATED));
  }
  return TargetFile{std::move(final_name), std::move(part_name), UniqueFd(fd)};
}

void abort_file_receive(FileReceiveState& state) {
  if (!state.current) return;
  ReceiveTransfer transfer = std::move(*state.current);
  state.current.reset();
  discard(transfer);
}

std::optional<Json> write_file_chunk(FileReceiveState& state, std::span<const std::uint8_t> bytes) {
  if (!state.current) return std::nullopt;
  ReceiveTransfer& transfer = *state.current;
  transfer.received = saturating_add(transfer.received, bytes.size());
  if (transfer.received > transfer.size || !write_all(transfer.file.get(), bytes)) {
    const std::string id = transfer.id;
    abort_file_receive(state);
    return file_error_reply(id, TEXT_WRITE_FAILED);
  }
  transfer.digest.update(bytes);
  return std::nullopt;
}

ReceiveOutcome handle_file_receive_message(FileReceiveState& state, const Json& message,
                                           const std::optional<std::filesystem::path>& target,
                                           const ReceiveContext& context) {
  if (!message.is_object()) return {};
  const auto t = message.find("t");
  if (t == message.end() || !t->is_string()) return {};
  const std::string& type = t->get_ref<const std::string&>();
  if (type == "bas") return start_transfer(state, message, target, context);
  if (type == "son") return finish_transfer(state, message, context);
  if (type == "iptal") abort_file_receive(state);
  return {};
}

}  // namespace bz::dosya
