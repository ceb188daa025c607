// The installation subsystem is not in this build yet: each mode says so and ends with code 1.

#include "vurire/installation.h"
#include "vurire/not_built.h"

namespace bz::vurire {

void run_host_enrollment(std::string_view) { exit_not_built("dosya adındaki anahtarla kurulum"); }

int mass_install_with_token(std::string_view, std::string_view) {
  exit_not_built("\"--toplu-kur\" kipi");
}

int install_from_record_file(std::string_view) { exit_not_built("\"--vurire-kur\" kipi"); }

int remove_machine_service() { exit_not_built("\"--vurire-kaldir\" kipi"); }

}  // namespace bz::vurire
