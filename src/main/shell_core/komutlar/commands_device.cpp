// This computer's enrolment: cihaz_durum, cihaz_erisim, cihaz_kaydol, cihaz_birak. The server
// calls and file work run on the blocking pool.

#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "ev/cihaz/device_record.h"
#include "ev/cihaz/enrolment.h"
#include "ortak/json.h"
#include "ortak/runtime.h"
#include "ortak/utf8.h"

namespace bz::app {
namespace {

CommandAnswer status_answer(const cihaz::DeviceStatus& status) {
  return CommandAnswer::result(Json::parse(cihaz::device_status_json(status)));
}

}  // namespace

CommandAnswer cmd_cihaz_durum(const CommandContext&, const CommandCall&) {
  return status_answer(cihaz::device_status());
}

CommandAnswer cmd_cihaz_erisim(const CommandContext&, const CommandCall& call) {
  auto acik = CommandArgs(call.args, call.name).boolean("acik");
  if (!acik) return CommandAnswer::rejection(acik.error());
  // The page reads the state again after the switch, so a switch that did not take shows there.
  // The one failure that is said: access asked off and still open, which the person must not take
  // for closed.
  if (auto done = cihaz::set_device_access(*acik); !done && !*acik && cihaz::device_access_open())
    return CommandAnswer::rejection(done.error());
  return CommandAnswer::result(nullptr);
}

asio::awaitable<CommandAnswer> cmd_cihaz_kaydol(const CommandContext& context, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto jeton = args.text("jeton");
  if (!jeton) co_return CommandAnswer::rejection(jeton.error());
  auto ad = args.text("ad");
  if (!ad) co_return CommandAnswer::rejection(ad.error());
  if (jeton->size() > 100 || utf8::count_chars(*ad) > 60)
    co_return CommandAnswer::rejection("Ge\u00e7ersiz.");
  std::optional<std::string> computer_name =
      context.computer_name ? context.computer_name() : std::nullopt;
  auto work = [jeton = std::move(*jeton), ad = std::move(*ad),
               computer_name = std::move(computer_name)] {
    return cihaz::register_device(jeton, ad, computer_name);
  };
  const Result<cihaz::DeviceStatus> enrolled = co_await run_blocking(std::move(work));
  if (!enrolled) co_return CommandAnswer::rejection(enrolled.error());
  co_return status_answer(*enrolled);
}

// The computer is forgotten here whatever the server answers, and a record that stays has its
// access switched off; the page shows the state it reads next. The answer is null in every case.
asio::awaitable<CommandAnswer> cmd_cihaz_birak(const CommandContext&, CommandCall) {
  auto work = [] { (void)cihaz::release_device(); };
  co_await run_blocking(std::move(work));
  co_return CommandAnswer::result(nullptr);
}

}  // namespace bz::app
