// The command table and the road of a granted call: name look-up, synchronous work inside the
// call, asynchronous work as a task of the run time.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <array>
#include <exception>

#include "main/shell_core/komutlar/command_dispatcher.h"
#include "main/shell_core/komutlar/commands_impl.h"

namespace bz::app {
namespace {

using SyncHandler = CommandAnswer (*)(const CommandContext&, const CommandCall&);
using AsyncHandler = asio::awaitable<CommandAnswer> (*)(const CommandContext&, CommandCall);

struct CommandEntry {
  std::string_view name;
  SyncHandler sync = nullptr;    // kind S
  AsyncHandler async = nullptr;  // kind A
};

// In ascending byte order of the name (looked up by binary search).
constexpr std::array<CommandEntry, 39> COMMANDS{{
    {"alinan_metin", nullptr, cmd_alinan_metin},
    {"alinan_parca", nullptr, cmd_alinan_parca},
    {"bildir", cmd_bildir, nullptr},
    {"cihaz_adi", cmd_cihaz_adi, nullptr},
    {"cihaz_birak", nullptr, cmd_cihaz_birak},
    {"cihaz_durum", cmd_cihaz_durum, nullptr},
    {"cihaz_erisim", cmd_cihaz_erisim, nullptr},
    {"cihaz_kaydol", nullptr, cmd_cihaz_kaydol},
    {"csv_kaydet", nullptr, cmd_csv_kaydet},
    {"davet_var", cmd_davet_var, nullptr},
    {"destek_al", cmd_destek_al, nullptr},
    {"destek_bitir", cmd_destek_bitir, nullptr},
    {"destek_dosya_gonder", nullptr, cmd_destek_dosya_gonder},
    {"destek_durum", cmd_destek_durum, nullptr},
    {"destek_gezgin_izin", cmd_destek_gezgin_izin, nullptr},
    {"destek_izinler", cmd_destek_izinler, nullptr},
    {"destek_onay", cmd_destek_onay, nullptr},
    {"destek_sohbet", cmd_destek_sohbet, nullptr},
    {"dosya_klasoru_ac", cmd_dosya_klasoru_ac, nullptr},
    {"kayit_bas", cmd_kayit_bas, nullptr},
    {"kayit_bitir", cmd_kayit_bitir, nullptr},
    {"kayit_klasoru_ac", cmd_kayit_klasoru_ac, nullptr},
    {"kayit_parca", nullptr, cmd_kayit_parca},
    {"pano_dosya_parca", nullptr, cmd_pano_dosya_parca},
    {"pano_dosya_var", cmd_pano_dosya_var, nullptr},
    {"pano_dosya_yaz", nullptr, cmd_pano_dosya_yaz},
    {"pano_dosyalari_hazirla", nullptr, cmd_pano_dosyalari_hazirla},
    {"pano_oku", nullptr, cmd_pano_oku},
    {"pano_yaz", nullptr, cmd_pano_yaz},
    {"tarayicida_baglan", cmd_tarayicida_baglan, nullptr},
    {"uzak_ac", nullptr, cmd_uzak_ac},
    {"uzak_kapat", cmd_uzak_kapat, nullptr},
    {"vurire_durum", nullptr, cmd_vurire_durum},
    {"vurire_kaldir", nullptr, cmd_vurire_kaldir},
    {"vurire_kur", nullptr, cmd_vurire_kur},
    {"yardim_durum", nullptr, cmd_yardim_durum},
    {"yardim_iptal", nullptr, cmd_yardim_iptal},
    {"yardim_iste", nullptr, cmd_yardim_iste},
    {"yazdir_ac", cmd_yazdir_ac, nullptr},
}};

const CommandEntry* find_command(std::string_view name) {
  const auto it = std::lower_bound(
      COMMANDS.begin(), COMMANDS.end(), name,
      [](const CommandEntry& entry, std::string_view n) { return entry.name < n; });
  if (it == COMMANDS.end() || it->name != name) return nullptr;
  return &*it;
}

// The run time's text for a task that ended abnormally.
constexpr std::string_view TASK_FAILED = "Komut g\u00f6revi beklenmedik bi\u00e7imde bitti.";

asio::awaitable<void> run_async_command(const CommandContext* context, AsyncHandler handler,
                                        CommandCall call, Reply reply) {
  CommandAnswer answer = CommandAnswer::rejection(std::string(TASK_FAILED));
  try {
    answer = co_await handler(*context, std::move(call));
  } catch (const std::exception&) {
    // Third-party code inside a command may throw; the page still gets its answer.
  }
  reply(std::move(answer));
}

}  // namespace

bool command_dispatcher(const CommandContext& context, CommandCall call, Reply reply) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  if (entry->sync) {
    reply(entry->sync(context, call));
    return true;
  }
  asio::co_spawn(context.executor,
                 run_async_command(&context, entry->async, std::move(call), std::move(reply)),
                 asio::detached);
  return true;
}

void route_call(const CommandAccessTable& table, const CommandContext& context,
                const Dispatcher& dispatcher, CommandCall call, bool own_origin, Reply reply) {
  if (auto refusal = check_grant(table, call.name, call.window_label, own_origin)) {
    reply(CommandAnswer::rejection(std::move(*refusal)));
    return;
  }
  if (auto answer = shell_call(context, call)) {
    reply(std::move(*answer));
    return;
  }
  const std::string name = call.name;
  if (!dispatcher(std::move(call), reply))
    reply(CommandAnswer::rejection("Command " + name + " not found"));
}

std::size_t command_count() { return COMMANDS.size(); }

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

bool is_asynchronous_command(std::string_view name) {
  const CommandEntry* entry = find_command(name);
  return entry && entry->async;
}

}  // namespace bz::app
