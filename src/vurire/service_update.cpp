#include "vurire/service_update.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "bz_build_config.h"
#include "ev/cihaz/http_get.h"
#include "ortak/json.h"
#include "ortak/program_folders.h"

namespace bz::vurire {
namespace {

constexpr std::size_t UPDATE_STATUS_FILE_LIMIT = 1u << 20;

guncelle::VersionTriple running_version() { return guncelle::parse_version3(build::VERSION); }

}  // namespace

guncelle::UpdateSettings service_update_settings() {
  guncelle::UpdateSettings settings;
  settings.origin = cihaz::support_server_origin();
  settings.manifest_path = "/indir/vurire.json";
  settings.user_agent = "BrisundalZuza-vurire";
  settings.running = running_version();
  settings.public_key = std::string(build::UPDATE_PUBLIC_KEY);
  settings.files = guncelle::executable_files(service_exe_path());
  return settings;
}

Result<ServiceUpdateResult> run_service_update(const guncelle::UpdateSettings& settings) {
  auto offer = guncelle::check_for_update(settings);
  if (!offer) return fail(offer.error());
  if (!*offer) return ServiceUpdateResult::nothing_to_do;
  if (auto ready = guncelle::prepare_update(settings, **offer); !ready) return fail(ready.error());
  if (auto placed = guncelle::put_update_in_place(settings, **offer); !placed)
    return fail(placed.error());
  return ServiceUpdateResult::installed;
}

std::filesystem::path agent_status_file() {
  // The name the agent writes (ajan/agent_status.h, AGENT_STATUS_FILE).
  return status_folder() / "vurire-durum.json";
}

bool agent_connected(const std::filesystem::path& status_file) {
  std::ifstream in(status_file, std::ios::binary);
  if (!in) return false;
  std::string text(UPDATE_STATUS_FILE_LIMIT + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > UPDATE_STATUS_FILE_LIMIT) return false;
  const auto record = parse_json(text);
  if (!record || !record->is_object()) return false;
  const auto bagli = record->find("bagli");
  return bagli != record->end() && bagli->is_boolean() && bagli->get<bool>();
}

bool ServiceUpdater::check_due() {
  if (!installed_) {
    if (parts_.agent_connected()) return false;
    auto result = parts_.update();
    if (!result) {
      last_failure_ = result.error();
      return false;
    }
    last_failure_.reset();
    if (*result != ServiceUpdateResult::installed) return false;
    installed_ = true;
  }
  // A session may have started while the update downloaded: the restart would end it, so it
  // waits for a later check that finds none (the new executable is already in place).
  return !parts_.agent_connected();
}

std::function<bool()> service_update_hook() {
  auto updater = std::make_shared<ServiceUpdater>(ServiceUpdaterParts{
      [settings = service_update_settings()] { return run_service_update(settings); },
      [] { return agent_connected(agent_status_file()); }});
  return [updater] { return updater->check_due(); };
}

}  // namespace bz::vurire
