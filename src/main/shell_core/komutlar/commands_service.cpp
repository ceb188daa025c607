// The main window's service commands: vurire_kur, vurire_kaldir, vurire_durum. Each body runs on
// the blocking pool (the elevation prompt and the installation may take minutes).

#include "main/shell_core/komutlar/commands_impl.h"
#include "ortak/runtime.h"
#include "vurire/service_commands.h"

namespace bz::app {
namespace {

CommandAnswer answer(const Result<Json>& outcome) {
  if (!outcome) return CommandAnswer::rejection(outcome.error());
  return CommandAnswer::result(*outcome);
}

}  // namespace

asio::awaitable<CommandAnswer> cmd_vurire_kur(const CommandContext&, CommandCall) {
  auto work = [] {
    vurire::SystemdServiceControl service;
    return vurire::install_service(vurire::machine_service_command_system(service));
  };
  const Result<Json> outcome = co_await run_blocking(std::move(work));
  co_return answer(outcome);
}

asio::awaitable<CommandAnswer> cmd_vurire_kaldir(const CommandContext&, CommandCall) {
  auto work = [] {
    vurire::SystemdServiceControl service;
    return vurire::uninstall_service(vurire::machine_service_command_system(service));
  };
  const Result<Json> outcome = co_await run_blocking(std::move(work));
  co_return answer(outcome);
}

asio::awaitable<CommandAnswer> cmd_vurire_durum(const CommandContext&, CommandCall) {
  auto work = [] {
    vurire::SystemdServiceControl service;
    return vurire::service_status(vurire::machine_service_command_system(service));
  };
  Json status = co_await run_blocking(std::move(work));
  co_return CommandAnswer::result(std::move(status));
}

}  // namespace bz::app
