// The help request of this computer: yardim_iste, yardim_durum, yardim_iptal. The server calls
// run on the blocking pool.

#include "ev/cihaz/help_requests.h"
#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "ortak/runtime.h"
#include "ortak/utf8.h"

namespace bz::app {

asio::awaitable<CommandAnswer> cmd_yardim_iste(const CommandContext&, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto metin = args.text("metin");
  if (!metin) co_return CommandAnswer::rejection(metin.error());
  auto ad = args.text("ad");
  if (!ad) co_return CommandAnswer::rejection(ad.error());
  if (utf8::count_chars(*metin) > 300 || utf8::count_chars(*ad) > 40)
    co_return CommandAnswer::rejection("Not \u00e7ok uzun.");
  auto work = [metin = std::move(*metin), ad = std::move(*ad)] {
    return cihaz::request_help(metin, ad);
  };
  const Result<Json> state = co_await run_blocking(std::move(work));
  if (!state) co_return CommandAnswer::rejection(state.error());
  co_return CommandAnswer::result(*state);
}

asio::awaitable<CommandAnswer> cmd_yardim_durum(const CommandContext&, CommandCall) {
  auto work = [] { return cihaz::help_request_status(); };
  Json state = co_await run_blocking(std::move(work));
  co_return CommandAnswer::result(std::move(state));
}

asio::awaitable<CommandAnswer> cmd_yardim_iptal(const CommandContext&, CommandCall) {
  auto work = [] { return cihaz::cancel_help_request(); };
  const Result<Json> state = co_await run_blocking(std::move(work));
  if (!state) co_return CommandAnswer::rejection(state.error());
  co_return CommandAnswer::result(*state);
}

}  // namespace bz::app
