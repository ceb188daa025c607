#include "vurire/service_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include "ev/cihaz/device_record.h"
#include "ortak/program_folders.h"
#include "ortak/random_bytes.h"
#include "ortak/temp_folder.h"
#include "ortak/text_file_linux.h"
#include "ortak/tool_process.h"
#include "ortak/unique_fd.h"
#include "vurire/installation.h"

namespace bz::vurire {
namespace {

constexpr std::size_t STATUS_FILE_LIMIT = 1 << 16;

// Created anew (never through a name someone planted), readable by this user only.
bool write_hand_over_file(const std::filesystem::path& path, const std::string& text) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(file.get(), text.data() + written, text.size() - written);
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ServiceCommandSystem machine_service_command_system(ServiceControl& service) {
  return ServiceCommandSystem{
      .elevate = [](const std::vector<std::string>& args) { return run_elevated(args); },
      .service = &service,
      .temp_folder = temp_folder(),
      // The agent's status file (ajan/agent_status.h names it the same way).
      .agent_status_file = status_folder() / "vurire-durum.json",
  };
}

std::string install_exit_text(int code) {
  switch (code) {
    case EXIT_NO_RECORD:
      return "Bilgisayar kayd\u0131 okunamad\u0131.";
    case EXIT_NO_PROGRAM:
      // The program and the virtual printer's backend: the files the installation puts in place.
      return "Program, /opt klas\u00f6r\u00fcne ya da yaz\u0131c\u0131 arka ucunun "
             "klas\u00f6r\u00fcne kopyalanamad\u0131.";
    case EXIT_NO_MACHINE_DATA:
      return "Bilgisayar kayd\u0131 g\u00fcvenli klas\u00f6re yaz\u0131lamad\u0131.";
    case EXIT_NOT_CREATED:
      return "systemd vuriresi olu\u015fturulamad\u0131.";
    case EXIT_NOT_STARTED:
      return "systemd vuriresi ba\u015flat\u0131lamad\u0131.";
    case EXIT_ENROLMENT:
      return "Toplu kurulum anahtar\u0131 reddedildi ya da sunucuya ula\u015f\u0131lamad\u0131.";
    default:
      return "Vurire kurulamad\u0131.";
  }
}

Result<Json> install_service(const ServiceCommandSystem& system) {
  const auto record = cihaz::load_device_record();
  if (!record) return fail("\u00d6nce \"Bu bilgisayar\u0131 ekle\"ye bas\u0131n.");
  const std::filesystem::path hand_over =
      system.temp_folder / ("brisundal-kayit-" + random_hex(8) + ".json");
  if (!write_hand_over_file(hand_over, cihaz::device_record_to_json(*record))) {
    ::unlink(hand_over.c_str());
    return fail("Ge\u00e7ici dosya yaz\u0131lamad\u0131.");
  }
  const Result<int> ran = system.elevate({"--vurire-kur", hand_over.string()});
  ::unlink(hand_over.c_str());
  if (!ran) return fail(ran.error());
  if (*ran != 0) return fail(install_exit_text(*ran));
  (void)cihaz::remove_user_device_record();
  return Json{{"tamam", true}};
}

Result<Json> uninstall_service(const ServiceCommandSystem& system) {
  const Result<int> ran = system.elevate({"--vurire-kaldir"});
  if (!ran) return fail(ran.error());
  if (*ran != 0) return fail("Vurire kald\u0131r\u0131lamad\u0131.");
  return Json(nullptr);
}

Json service_status(const ServiceCommandSystem& system) {
  Json agent_status = nullptr;
  if (const auto text = read_small_text_file(system.agent_status_file, STATUS_FILE_LIMIT)) {
    agent_status = Json::parse(*text, nullptr, false);
    if (agent_status.is_discarded()) agent_status = nullptr;
  }
  const bool installed = system.service->installed();
  const bool running = system.service->running();
  Json status = Json::object();
  status["calisiyor"] = running;
  status["durum"] = std::move(agent_status);
  status["kurulu"] = installed;
  return status;
}

}  // namespace bz::vurire
