#include "ajan/agent_status.h"

#include <chrono>

#include "ajan/status_file_writer.h"
#include "bz_build_config.h"
#include "ev/cihaz/device_state.h"
#include "ev/cihaz/help_requests.h"
#include "ev/mod/support_session.h"
#include "ortak/console_session.h"
#include "ortak/json_writer.h"
#include "ortak/process_mode.h"
#include "ortak/program_folders.h"
#include "ortak/secure_folder.h"

namespace bz::ajan {
namespace {

std::optional<mod::SupportStatus> copy_of_agent_session() {
  return mod::agent_session_slot().with_lock(
      [](std::shared_ptr<mod::SupportSession>& session) -> std::optional<mod::SupportStatus> {
        if (!session) return std::nullopt;
        return mod::clone_status(*session->status.lock());
      });
}

std::int64_t seconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

std::filesystem::path agent_status_path() { return cihaz::agent_status_file(); }

std::string agent_status_json(const cihaz::DeviceStatus& device,
                              const std::optional<mod::SupportStatus>& session,
                              const std::optional<std::string>& help_key, std::int64_t now_s) {
  const bool bagli = session && mod::technician_joining_or_joined(*session);
  std::uint64_t from_technician = 0;
  if (session)
    for (const auto& line : session->sohbet) from_technician += line.ben ? 0 : 1;
  JsonObjectWriter out;
  out.text("ad", device.ad)
      .text("baglanan", bagli ? session->baglanan_ad : std::string())
      .boolean("bagli", bagli)
      .boolean("cevrimici", device.cevrimici)
      .text("hata", device.hata)
      .unsigned_integer("kare", session ? session->kare : 0)
      .boolean("kayitli", device.kayitli)
      .text("kimlik", device.kimlik)
      .text("masaustu", session ? session->masaustu : std::string())
      .unsigned_integer("sohbet_gelen", from_technician)
      .text("surum", build::VERSION);
  if (help_key)
    out.text("yardim", *help_key);
  else
    out.raw("yardim", "null");
  return out.unsigned_integer("zaman", static_cast<std::uint64_t>(now_s < 0 ? 0 : now_s)).finish();
}

bool prepare_agent_status() {
  const bool ready = secure_folder(status_folder(), true).ok();
  if (ready) set_agent_status_ready();
  return ready;
}

void agent_status_pass() {
  if (!agent_status_ready()) return;
  const cihaz::DeviceStatus device = cihaz::device_status();
  const auto session = copy_of_agent_session();
  const std::string record =
      agent_status_json(device, session, cihaz::help_key(), seconds_since_epoch());
  const auto reader = console_user();
  write_status_file(status_folder(), record, reader ? std::optional(reader->uid) : std::nullopt);
}

}  // namespace bz::ajan
