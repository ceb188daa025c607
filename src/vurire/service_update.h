#pragma once
// The machine service's self-update: when the service body finds a check due, it asks the support
// server's "/indir/vurire.json" for a newer signed build, installs it in place of the service's
// executable and has the service restarted from the new file. It never interrupts a connected
// session of the agent: the check is skipped while the agent status file says "bagli", and an
// update installed meanwhile waits with its restart until a check finds no session.
// Everything runs on the service thread; every failure is dropped (the next check tries again).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ev/guncelle/update_install.h"
#include "ortak/result.h"

namespace bz::vurire {

enum class ServiceUpdateResult { installed, nothing_to_do };

// The settings of this build: the support server's origin, "/indir/vurire.json", User-Agent
// "BrisundalZuza-vurire", the running version, the compiled-in key, service_exe_path().
guncelle::UpdateSettings service_update_settings();

// One check: manifest, download, signature, switch and trial start, in that order.
Result<ServiceUpdateResult> run_service_update(const guncelle::UpdateSettings& settings);

// status_folder() / "vurire-durum.json", the agent's status file.
std::filesystem::path agent_status_file();

// Whether the agent status file is JSON whose "bagli" is the boolean true; a missing, unreadable
// or malformed file is not connected.
bool agent_connected(const std::filesystem::path& status_file);

struct ServiceUpdaterParts {
  std::function<Result<ServiceUpdateResult>()> update;  // run_service_update
  std::function<bool()> agent_connected;
};

// The update check of the service body (ServiceHooks::update_check), called when a check is due.
class ServiceUpdater final {
 public:
  explicit ServiceUpdater(ServiceUpdaterParts parts) : parts_(std::move(parts)) {}

  // Skips the check while the agent is connected; otherwise runs the update unless one is in
  // place already. True when the service should restart now: an update is in place and no
  // session is connected at this moment (one that began during the download postpones the
  // restart to a later check; the installed build is not fetched again).
  bool check_due();

  bool installed() const { return installed_; }
  // The last check's failure text, for a diagnostic look; nothing is shown or logged.
  const std::optional<std::string>& last_failure() const { return last_failure_; }

 private:
  ServiceUpdaterParts parts_;
  bool installed_ = false;
  std::optional<std::string> last_failure_;
};

// The service's hook: a ServiceUpdater with service_update_settings() and agent_status_file().
std::function<bool()> service_update_hook();

}  // namespace bz::vurire
