// Commands that reach the shell and the system: notifications, the computer's name, the
// browser.

#include "main/shell_core/komutlar/command_access.h"
#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "main/shell_core/text_rules.h"
#include "ortak/utf8.h"

namespace bz::app {

std::string computer_name_text(const std::optional<std::string>& raw) {
  if (!raw || !utf8::is_valid(*raw)) return {};
  return strip_control_chars(*raw, 60);
}

CommandAnswer cmd_bildir(const CommandContext& context, const CommandCall& call) {
  const CommandArgs args(call.args, call.name);
  auto baslik = args.text("baslik");
  if (!baslik) return CommandAnswer::rejection(baslik.error());
  auto metin = args.text("metin");
  if (!metin) return CommandAnswer::rejection(metin.error());
  context.shell->notify_user(*baslik, *metin);
  return CommandAnswer::result(nullptr);
}

CommandAnswer cmd_cihaz_adi(const CommandContext& context, const CommandCall&) {
  return CommandAnswer::result(
      computer_name_text(context.computer_name ? context.computer_name() : std::nullopt));
}

CommandAnswer cmd_tarayicida_baglan(const CommandContext& context, const CommandCall&) {
  if (!context.shell->open_url("https://" + context.support_server_host + "/baglan"))
    return CommandAnswer::rejection("Taray\u0131c\u0131 a\u00e7\u0131lamad\u0131.");
  return CommandAnswer::result(nullptr);
}

std::optional<CommandAnswer> shell_call(const CommandContext& context, const CommandCall& call) {
  if (call.name == SHELL_CALL_VERSION) return CommandAnswer::result(context.version);
  if (call.name != SHELL_CALL_SHOW && call.name != SHELL_CALL_UNMINIMIZE &&
      call.name != SHELL_CALL_SET_FOCUS)
    return std::nullopt;
  auto label = CommandArgs(call.args, call.name).text("label");
  if (!label) return CommandAnswer::rejection(label.error());
  if (auto done = context.shell->window_call(call.name, *label); !done)
    return CommandAnswer::rejection(done.error());
  return CommandAnswer::result(nullptr);
}

}  // namespace bz::app
