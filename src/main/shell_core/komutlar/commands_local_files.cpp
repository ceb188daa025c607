// The local file commands of the technician's side: session recordings, CSV exports, print
// documents and the two folder commands.

#include <exception>
#include <vector>

#include "ev/dosya/file_names.h"
#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "main/shell_core/dosyalar/local_files.h"
#include "main/shell_core/dosyalar/technician_folders.h"
#include "main/shell_core/text_rules.h"
#include "ortak/base64.h"
#include "ortak/incoming_folder.h"
#include "ortak/runtime.h"

namespace bz::app {
namespace {

// The call's TabKey and its optional "sekme" argument's error.
Result<std::string> tab_key(const CommandCall& call) {
  auto sekme = CommandArgs(call.args, call.name).optional_text("sekme");
  if (!sekme) return Error{sekme.error()};
  return session_label(call.window_label, *sekme);
}

CommandAnswer open_folder(const CommandContext& context, const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  context.shell->open_folder(folder);  // not awaited; a failure is not reported
  return CommandAnswer::result(nullptr);
}

}  // namespace

CommandAnswer cmd_kayit_bas(const CommandContext&, const CommandCall& call) {
  auto key = tab_key(call);
  if (!key) return CommandAnswer::rejection(key.error());
  auto ad = CommandArgs(call.args, call.name).text("ad");
  if (!ad) return CommandAnswer::rejection(ad.error());
  if (!is_remote_view_label(*key)) return CommandAnswer::rejection("izin yok");
  auto name = start_recording(*key, recordings_folder(), dosya::sanitize_file_name(*ad));
  if (!name) return CommandAnswer::from(Error{name.error()});
  return CommandAnswer::result(std::move(*name));
}

asio::awaitable<CommandAnswer> cmd_kayit_parca(const CommandContext&, CommandCall call) {
  auto key = tab_key(call);
  if (!key) co_return CommandAnswer::rejection(key.error());
  auto p = CommandArgs(call.args, call.name).text("p");
  if (!p) co_return CommandAnswer::rejection(p.error());
  if (p->size() > RECORDING_CHUNK_BASE64_LIMIT)
    co_return CommandAnswer::rejection("Kayıt parçası çok büyük.");
  auto bytes = base64_decode(*p);
  if (!bytes) co_return CommandAnswer::rejection("Kayıt parçası bozuk.");
  auto work = [key = std::move(*key), bytes = std::move(*bytes)]() -> Result<void> {
    try {
      return write_recording_chunk(key, bytes);
    } catch (const std::exception&) {
      return fail("Kayıt yazılamadı.");
    }
  };
  const Result<void> written = co_await run_blocking(std::move(work));
  if (!written) co_return CommandAnswer::rejection(written.error());
  co_return CommandAnswer::result(nullptr);
}

CommandAnswer cmd_kayit_bitir(const CommandContext&, const CommandCall& call) {
  auto key = tab_key(call);
  if (!key) return CommandAnswer::rejection(key.error());
  auto finished = finish_recording(*key);
  if (!finished) return CommandAnswer::result(nullptr);
  Json answer = Json::object();
  answer["ad"] = finished->name;
  answer["boyut"] = finished->size;
  answer["klasor"] = finished->folder;
  return CommandAnswer::result(std::move(answer));
}

CommandAnswer cmd_kayit_klasoru_ac(const CommandContext& context, const CommandCall&) {
  return open_folder(context, recordings_folder());
}

CommandAnswer cmd_dosya_klasoru_ac(const CommandContext& context, const CommandCall&) {
  return open_folder(context, incoming_folder_or_temp());
}

asio::awaitable<CommandAnswer> cmd_csv_kaydet(const CommandContext& context, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto ad = args.text("ad");
  if (!ad) co_return CommandAnswer::rejection(ad.error());
  auto metin = args.text("metin");
  if (!metin) co_return CommandAnswer::rejection(metin.error());
  if (!csv_name_valid(*ad) || metin->size() > CSV_TEXT_LIMIT)
    co_return CommandAnswer::rejection("geçersiz");
  ShellServices* shell = context.shell;
  auto work = [shell, ad = std::move(*ad), metin = std::move(*metin)]() -> Result<std::string> {
    try {
      auto saved = save_csv(incoming_folder_or_temp(), ad, metin);
      if (!saved) return Error{saved.error()};
      shell->show_item(*saved);  // not awaited; a failure is not reported
      return saved->filename().string();
    } catch (const std::exception&) {
      return fail("Komut görevi beklenmedik biçimde bitti.");
    }
  };
  Result<std::string> saved = co_await run_blocking(std::move(work));
  if (!saved) co_return CommandAnswer::rejection(saved.error());
  co_return CommandAnswer::result(std::move(*saved));
}

CommandAnswer cmd_yazdir_ac(const CommandContext& context, const CommandCall& call) {
  auto ad = CommandArgs(call.args, call.name).text("ad");
  if (!ad) return CommandAnswer::rejection(ad.error());
  if (!print_name_valid(*ad)) return CommandAnswer::rejection("geçersiz");
  auto document = find_print_document(incoming_folder_or_temp(), *ad);
  if (!document) return CommandAnswer::rejection("Belge bulunamadı.");
  // By its declared type, so a file named ".pdf" never opens as whatever its content looks like.
  if (!context.shell->open_document(*document, "application/pdf"))
    return CommandAnswer::rejection("Belge açılamadı.");
  return CommandAnswer::result(nullptr);
}

}  // namespace bz::app
