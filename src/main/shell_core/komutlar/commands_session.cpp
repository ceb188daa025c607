// The session commands of the main window: they act on the current host support session through
// bz::mod's session commands, under the session slot's lock.

#include <fcntl.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "ev/dosya/file_names.h"
#include "ev/dosya/file_send.h"
#include "ev/host/host_program.h"
#include "ev/mod/session_commands.h"
#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "ortak/unique_fd.h"
#include "ortak/utf8.h"

namespace bz::app {
namespace {

constexpr const char* PICK_TITLE = "Karşıya gönderilecek dosyayı seçin";

// The file of the test hook "BRISUNDAL_SINAMA_DOSYA" when it names an existing plain file.
std::optional<std::filesystem::path> test_file_to_send() {
  const char* value = std::getenv("BRISUNDAL_SINAMA_DOSYA");
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(value, ec)) return std::nullopt;
  return std::filesystem::path(value);
}

// `pick_file_to_send`: the open-file dialog's choice, nothing when the user cancelled.
asio::awaitable<std::optional<std::filesystem::path>> pick_file_to_send(ShellServices& shell) {
  auto initiate = [&shell](auto handler) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    shell.pick_file(PICK_TITLE, [held](std::optional<std::filesystem::path> chosen) {
      auto executor = asio::get_associated_executor(*held);
      asio::post(executor, [held, chosen = std::move(chosen)]() mutable {
        std::move (*held)(std::move(chosen));
      });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                          void(std::optional<std::filesystem::path>)>(
      initiate, asio::use_awaitable);
}

// Opened for reading only; others may go on reading, writing and deleting it. Non-blocking, so
// a named pipe chosen by mistake cannot hold the open (the send then refuses it as no file).
UniqueFd open_file_to_send(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// The path's last component when it is valid UTF-8, else "dosya", at most 150 characters.
std::string name_to_send(const std::filesystem::path& path) {
  const std::string last = path.filename().string();
  const std::string name = utf8::is_valid(last) && !last.empty() ? last : "dosya";
  return std::string(utf8::cut_chars(name, dosya::MAX_NAME_CHARS));
}

}  // namespace

CommandAnswer cmd_davet_var(const CommandContext&, const CommandCall&) {
  return CommandAnswer::result(mod::davet_var());
}

CommandAnswer cmd_destek_al(const CommandContext&, const CommandCall& call) {
  const CommandArgs args(call.args, call.name);
  auto onay = args.optional_boolean("onay");
  if (!onay) return CommandAnswer::rejection(onay.error());
  auto uzun = args.optional_boolean("uzun");
  if (!uzun) return CommandAnswer::rejection(uzun.error());
  mod::destek_al(*onay, *uzun, mod::session_slot(), host::program_host_session_deps());
  return CommandAnswer::result(nullptr);
}

CommandAnswer cmd_destek_bitir(const CommandContext&, const CommandCall& call) {
  const CommandArgs args(call.args, call.name);
  auto tanimiyorum = args.optional_boolean("tanimiyorum");
  if (!tanimiyorum) return CommandAnswer::rejection(tanimiyorum.error());
  mod::destek_bitir(*tanimiyorum);
  return CommandAnswer::result(nullptr);
}

CommandAnswer cmd_destek_durum(const CommandContext&, const CommandCall&) {
  auto status = parse_json(mod::destek_durum());
  // The status writer always produces one JSON value; anything else is a broken invariant that
  // the page still sees as a rejection rather than a hang.
  if (!status) return CommandAnswer::rejection(status.error());
  return CommandAnswer::result(std::move(*status));
}

CommandAnswer cmd_destek_gezgin_izin(const CommandContext&, const CommandCall& call) {
  auto izin = CommandArgs(call.args, call.name).boolean("izin");
  if (!izin) return CommandAnswer::rejection(izin.error());
  mod::destek_gezgin_izin(*izin);
  return CommandAnswer::result(nullptr);
}

CommandAnswer cmd_destek_izinler(const CommandContext&, const CommandCall& call) {
  const CommandArgs args(call.args, call.name);
  auto giris = args.optional_boolean("giris");
  if (!giris) return CommandAnswer::rejection(giris.error());
  auto pano = args.optional_boolean("pano");
  if (!pano) return CommandAnswer::rejection(pano.error());
  mod::destek_izinler(*giris, *pano);
  return CommandAnswer::result(nullptr);
}

CommandAnswer cmd_destek_onay(const CommandContext&, const CommandCall& call) {
  auto izin = CommandArgs(call.args, call.name).boolean("izin");
  if (!izin) return CommandAnswer::rejection(izin.error());
  mod::destek_onay(*izin);
  return CommandAnswer::result(nullptr);
}

CommandAnswer cmd_destek_sohbet(const CommandContext&, const CommandCall& call) {
  auto m = CommandArgs(call.args, call.name).text("m");
  if (!m) return CommandAnswer::rejection(m.error());
  return CommandAnswer::result(mod::destek_sohbet(*m));
}

asio::awaitable<CommandAnswer> cmd_destek_dosya_gonder(const CommandContext& context,
                                                       CommandCall) {
  auto session = mod::session_slot().get();
  if (!session) co_return CommandAnswer::rejection("Destek oturumu yok.");
  std::optional<std::filesystem::path> path = test_file_to_send();
  if (!path) {
    path = co_await pick_file_to_send(*context.shell);
    if (!path) co_return CommandAnswer::result("");  // cancelled: nothing is sent
  }
  UniqueFd file = open_file_to_send(*path);
  if (!file.valid()) co_return CommandAnswer::rejection("Dosya açılamadı.");
  auto sent = co_await dosya::send_file_to_technician(session, name_to_send(*path),
                                                      std::move(file), false);
  if (!sent) co_return CommandAnswer::rejection(sent.error());
  co_return CommandAnswer::result(std::move(*sent));
}

}  // namespace bz::app
