// The session commands of the main window: they act on the current host support session through
// bz::mod's session commands, under the session slot's lock.

#include "ev/host/host_program.h"
#include "ev/mod/session_commands.h"
#include "main/command_args.h"
#include "main/commands_impl.h"

namespace bz::app {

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

asio::awaitable<CommandAnswer> cmd_destek_dosya_gonder(const CommandContext&, CommandCall) {
  if (!mod::session_slot().get()) co_return CommandAnswer::rejection("Destek oturumu yok.");
  // Sending a file to the technician belongs to the host tools, which this build does not have.
  co_return CommandAnswer::rejection(std::string(NOT_AVAILABLE));
}

}  // namespace bz::app
