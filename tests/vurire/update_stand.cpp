// A stand-in for the installed machine service, for the self-update test: the real service body
// (service_run) with the real update hook, in its own install root, against the local support
// server, on a clock 1000 times faster than real time, without a console user (so no agent),
// writing what happens to a log. When the body ends for an update, the stand replaces its
// process with the executable now at service_exe_path(), with the same arguments, as systemd
// starts the service again from the new file.
//
//   update-stand ROOT LOG KEY     (KEY: the Base64 line of the minisign key it trusts)
//
// Built twice: as version 0.8.21 (the installed build) and 0.8.22 (the published one).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ev/guncelle/version_probe.h"
#include "ortak/clock.h"
#include "ortak/program_folders.h"
#include "vurire/service_body.h"
#include "vurire/service_update.h"

namespace {

using namespace bz::vurire;

int log_fd = -1;

void log_line(const std::string& text) {
  const std::string line = text + "\n";
  (void)!::write(log_fd, line.data(), line.size());  // one write per line: lines never interleave
}

struct NoAgents final : AgentStarter {
  std::unique_ptr<AgentProcess> start(const bz::ConsoleUser&) override { return nullptr; }
};
struct QuietManager final : ServiceManagerLink {
  void ready() override {}
  void stopping() override {}
};
struct NeverStop final : StopRequest {
  bool wait_for(bz::Duration wait) override {
    std::this_thread::sleep_for(wait);
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  bz::guncelle::answer_version_probe(STAND_VERSION);
  if (argc != 4) return 2;
  const std::filesystem::path root = argv[1];
  log_fd = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return 2;
  bz::set_folder_roots({root / "config", root / "var", root / "opt"});
  log_line(std::string("basladi ") + STAND_VERSION);

  auto settings = service_update_settings();
  settings.public_key = argv[3];
  settings.running = bz::guncelle::parse_version3(STAND_VERSION);
  ServiceUpdater updater({[&settings] {
                            auto result = run_service_update(settings);
                            log_line(!result ? "hata " + result.error()
                                     : *result == ServiceUpdateResult::installed ? "kuruldu"
                                                                                 : "guncel");
                            return result;
                          },
                          [] {
                            const bool connected = agent_connected(agent_status_file());
                            if (connected) log_line("bagli");
                            return connected;
                          }});

  bz::FixedConsoleSession console(std::nullopt);
  NoAgents agents;
  QuietManager manager;
  NeverStop stop;
  const bz::ScaledClock clock(1000);
  ServiceParts parts{
      .console = &console,
      .agents = &agents,
      .manager = &manager,
      .stop = &stop,
      .clock = &clock,
      .program_folder = bz::program_folder(),
      .hooks = {},
      .cycle = std::chrono::milliseconds(3),  // the body's 3 s cycle on this clock
  };
  parts.hooks.update_check = [&updater] { return updater.check_due(); };
  if (service_run(parts) == ServiceEnd::UPDATED) {
    ::execv(bz::service_exe_path().c_str(), argv);
    log_line("yeniden başlatılamadı");
  }
  return 1;
}
