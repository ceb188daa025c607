#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "ev/cihaz/enrolment.h"
#include "ortak/process_mode.h"
#include "ortak/program_folders.h"
#include "ortak/secure_folder.h"
#include "ortak/tool_process.h"
#include "ortak/unique_fd.h"
#include "ortak/utf8.h"
#include "vurire/dll_search.h"
#include "vurire/installation_steps.h"
#include "vurire/machine_files.h"
#include "vurire/service_unit.h"

namespace bz::vurire {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t RECORD_FILE_LIMIT = 4096;
constexpr std::size_t MIN_DEVICE_KEY_BYTES = 20;
constexpr std::size_t DEVICE_ID_BYTES = 9;
constexpr int RENEW_TIMEOUT_S = 20;
constexpr int ENROL_TIMEOUT_S = 30;

InstallFailure failure(int code, std::string text) { return {code, std::move(text)}; }

// The file's bytes when it is a regular file (not followed through a link) of at most `limit`
// bytes; nothing otherwise.
std::optional<std::string> read_record_file(const std::string& path) {
  if (path.empty()) return std::nullopt;
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  std::array<char, 4096> buffer{};
  while (bytes.size() <= RECORD_FILE_LIMIT) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;  // longer than the limit: the caller refuses it
}

std::string text_member(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The record to install: the renewed key when the server gives one, the old record when the
// server cannot be asked or gives nothing usable; the server's 401 ends the installation.
std::optional<cihaz::DeviceRecord> renew_device_key(const cihaz::DeviceRecord& record, InstallSystem& system) {
  Json request = Json::object();
  request["anahtar"] = record.anahtar;
  const cihaz::ApiReply reply = system.post("/cihaz/anahtar-yenile", request, RENEW_TIMEOUT_S);
  if (reply.status == 401) return std::nullopt;
  cihaz::DeviceRecord renewed = record;
  if (reply.status == 200) {
    const std::string key = text_member(reply.body, "cihaz_anahtari");
    if (key.size() >= MIN_DEVICE_KEY_BYTES) renewed.anahtar = key;
  }
  return renewed;
}

std::optional<InstallFailure> install_steps(const cihaz::DeviceRecord& record, InstallSystem& system,
                                            bool& stopped_running) {
  ServiceControl& service = *system.service;
  if (auto secured = secure_folder(program_folder(), false); !secured)
    return failure(EXIT_NO_PROGRAM, secured.error());

  if (service.installed()) {
    stopped_running = service.running();
    service.stop();
    system.sleep(2000ms);
  }
  system.end_copies(service_exe_path(), ::getpid());
  system.sleep(500ms);

  const auto own = system.own_executable();
  if (!own) return failure(EXIT_NO_PROGRAM, own.error());
  if (own->lexically_normal() != service_exe_path().lexically_normal()) {
    if (auto copied = install_executable(*own, service_exe_path()); !copied)
      return failure(EXIT_NO_PROGRAM, "program kopyalanamad\u0131: " + copied.error());
  }

  // Before the service starts, as its start sets up the queue on this backend. Printing would
  // fail later without it, so a failure here is the installation's.
  if (system.install_printer) {
    if (auto put = system.install_printer(); !put) return failure(EXIT_NO_PROGRAM, put.error());
  }

  set_machine_mode();
  const auto to_install = renew_device_key(record, system);
  if (!to_install)
    return failure(EXIT_NO_RECORD, "Bu bilgisayar hesaptan kald\u0131r\u0131lm\u0131\u015f.");

  if (auto secured = secure_folder(machine_data_folder(), false); !secured)
    return failure(EXIT_NO_MACHINE_DATA, secured.error());
  if (auto saved = cihaz::save_device_record(*to_install); !saved)
    return failure(EXIT_NO_MACHINE_DATA, saved.error());

  // Ctrl+Alt+Del needs no policy here: the service has no part in it on this system.
  const std::string unit = service_unit_text(service_exe_path());
  if (service.installed()) {
    service.reconfigure(unit);
  } else if (auto created = service.create(unit); !created) {
    return failure(EXIT_NOT_CREATED, "vurire kurulamad\u0131: " + created.error());
  }

  const ToolOutcome started = service.start();
  if (!started.ok)
    return failure(EXIT_NOT_STARTED, "vurire ba\u015flat\u0131lamad\u0131: " + started.text);
  return std::nullopt;
}

}  // namespace

std::optional<InstallFailure> install_machine_service(const cihaz::DeviceRecord& record,
                                                      InstallSystem& system) {
  bool stopped_running = false;
  auto failed = install_steps(record, system, stopped_running);
  // A reinstallation that fails must not leave the computer without its running service: the
  // executable in place (the old one, or the new one when the copy got through) starts again.
  if (failed && stopped_running) (void)system.service->start();
  return failed;
}

int install_from_record_file(std::string_view record_path, InstallSystem& system) {
  restrict_dll_search();
  const auto bytes = read_record_file(std::string(record_path));
  if (!bytes || bytes->size() > RECORD_FILE_LIMIT) return EXIT_NO_RECORD;
  const auto record = cihaz::device_record_from_json(*bytes);
  if (!record) return EXIT_NO_RECORD;
  const auto failed = install_machine_service(*record, system);
  return failed ? failed->code : 0;
}

std::string mass_install_name(std::string_view name, const std::optional<std::string>& computer) {
  const std::string valid = utf8::sanitize(name);
  if (!utf8::trim_white_space(valid).empty()) return cihaz::enrolment_name(valid, std::nullopt);
  if (computer && !computer->empty()) return cihaz::enrolment_name(*computer, std::nullopt);
  return cihaz::enrolment_name("Bilgisayar", std::nullopt);
}

int mass_install_with_token(std::string_view token, std::string_view device_name,
                            InstallSystem& system) {
  const auto report = [&](int code, const std::string& text) {
    if (system.errors) *system.errors << "Brisundal toplu kurulum: " << text << "\n" << std::flush;
    return code;
  };
  restrict_dll_search();
  set_machine_mode();
  if (system.service->installed() && cihaz::load_device_record()) {
    (void)system.service->start();
    return 0;
  }
  if (auto secured = secure_folder(machine_data_folder(), false); !secured)
    return report(EXIT_ENROLMENT, secured.error());

  Json request = Json::object();
  request["ad"] = mass_install_name(device_name, system.computer_name());
  request["jeton"] = std::string(token);
  const cihaz::ApiReply reply = system.post("/cihaz/kaydol", request, ENROL_TIMEOUT_S);
  if (reply.status != 200) {
    const bool has_text =
        reply.body.is_object() && reply.body.contains("hata") && reply.body["hata"].is_string();
    return report(EXIT_ENROLMENT, has_text ? reply.body["hata"].get<std::string>()
                                           : "Sunucuya ula\u015f\u0131lamad\u0131 (" +
                                                 std::to_string(reply.status) + ").");
  }
  cihaz::DeviceRecord record{text_member(reply.body, "kimlik"), text_member(reply.body, "ad"),
                      text_member(reply.body, "cihaz_anahtari")};
  if (record.kimlik.size() != DEVICE_ID_BYTES || record.anahtar.size() < MIN_DEVICE_KEY_BYTES)
    return report(EXIT_ENROLMENT, "Sunucu yan\u0131t\u0131 ge\u00e7ersiz.");
  if (auto saved = cihaz::save_device_record(record); !saved)
    return report(EXIT_ENROLMENT, saved.error());
  if (const auto failed = install_machine_service(record, system))
    return report(failed->code, failed->text);
  return 0;
}

int remove_machine_service(InstallSystem& system) {
  restrict_dll_search();
  ServiceControl& service = *system.service;
  service.stop();
  system.sleep(2000ms);
  system.end_copies(service_exe_path(), -1);
  const bool deleted = service.remove();
  if (system.remove_printer) system.remove_printer();
  remove_tree(print_folder());
  set_machine_mode();
  (void)cihaz::release_device();
  remove_tree(machine_data_folder());
  return deleted ? 0 : EXIT_NOT_DELETED;
}

EnrollmentMessage enrollment_message(const Result<int>& outcome) {
  if (!outcome)
    return {true, outcome.error() + "\n\nKurulum i\u00e7in y\u00f6netici (root) izni gerekir."};
  switch (*outcome) {
    case 0:
      return {false,
              "Bu bilgisayar hesab\u0131n\u0131za eklendi.\n\nArt\u0131k Bilgisayarlar\u0131m "
              "listenizden ba\u011flanabilirsiniz \u2014 kilit ekran\u0131nda da; giri\u015f "
              "ekran\u0131 X11 ile \u00e7al\u0131\u015f\u0131yorsa yeniden "
              "ba\u015flad\u0131ktan sonra ve kimse oturum a\u00e7mam\u0131\u015fken de."};
    case EXIT_ENROLMENT:
      return {true,
              "Kurulum anahtar\u0131 ge\u00e7ersiz, s\u00fcresi dolmu\u015f ya da bilgisayar "
              "s\u0131n\u0131r\u0131na ula\u015f\u0131lm\u0131\u015f.\n\nHesab\u0131m \u203a "
              "Bilgisayar ekleme dosyas\u0131 b\u00f6l\u00fcm\u00fcnden yeni bir dosya "
              "indirin."};
    default:
      return {true, "Kurulum tamamlanamad\u0131 (kod " + std::to_string(*outcome) +
                        "). Bilgisayar\u0131 yeniden ba\u015flat\u0131p dosyay\u0131 tekrar "
                        "\u00e7al\u0131\u015ft\u0131r\u0131n."};
  }
}

}  // namespace bz::vurire
