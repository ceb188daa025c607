#pragma once
// Bodies of the commands that this build has (internal to the dispatcher; commands.cpp holds the
// table).

#include <asio/awaitable.hpp>

#include "main/shell_core/komutlar/command_dispatcher.h"

namespace bz::app {

// Synchronous, on the window thread.
CommandAnswer cmd_bildir(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_cihaz_adi(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_cihaz_durum(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_cihaz_erisim(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_davet_var(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_destek_al(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_destek_bitir(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_destek_durum(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_destek_gezgin_izin(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_destek_izinler(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_destek_onay(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_destek_sohbet(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_dosya_klasoru_ac(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_kayit_bas(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_kayit_bitir(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_kayit_klasoru_ac(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_yazdir_ac(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_pano_dosya_var(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_tarayicida_baglan(const CommandContext& context, const CommandCall& call);
CommandAnswer cmd_uzak_kapat(const CommandContext& context, const CommandCall& call);

// Asynchronous, as tasks of the run time.
asio::awaitable<CommandAnswer> cmd_alinan_metin(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_alinan_parca(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_cihaz_birak(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_cihaz_kaydol(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_csv_kaydet(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_kayit_parca(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_destek_dosya_gonder(const CommandContext& context,
                                                       CommandCall call);
asio::awaitable<CommandAnswer> cmd_pano_dosya_parca(const CommandContext& context,
                                                    CommandCall call);
asio::awaitable<CommandAnswer> cmd_pano_dosya_yaz(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_pano_dosyalari_hazirla(const CommandContext& context,
                                                          CommandCall call);
asio::awaitable<CommandAnswer> cmd_pano_oku(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_pano_yaz(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_uzak_ac(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_vurire_durum(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_vurire_kaldir(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_vurire_kur(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_yardim_durum(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_yardim_iptal(const CommandContext& context, CommandCall call);
asio::awaitable<CommandAnswer> cmd_yardim_iste(const CommandContext& context, CommandCall call);

}  // namespace bz::app
