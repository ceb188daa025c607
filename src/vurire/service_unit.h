#pragma once
// The systemd unit of the machine service.

#include <filesystem>
#include <string>

namespace bz::vurire {

inline constexpr const char* SERVICE_UNIT_FILE = "BrisundalZuza.service";
inline constexpr const char* SERVICE_DESCRIPTION =
    "Brisundal Duzu Bilgisayarlar\u0131m: kilit ekran\u0131nda da uzaktan ba\u011flant\u0131. Her "
    "ba\u011flant\u0131 ekranda g\u00f6sterilir.";

// The unit's text for the executable at `executable` (an absolute path; blanks are allowed, the
// path is quoted): Type=notify with the service started as "--vurire", run as root, started at
// boot, restarted 5 s after any failure without a limit on the number of restarts (a self-update
// ends the service with code 1 so that the new executable starts).
std::string service_unit_text(const std::filesystem::path& executable);

}  // namespace bz::vurire
