#include "vurire/service_unit.h"

namespace bz::vurire {
namespace {

// systemd's quoting inside a double-quoted word: backslash and the quote are escaped, and "%"
// starts a specifier, so it is doubled.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string service_unit_text(const std::filesystem::path& executable) {
  std::string unit;
  unit += "[Unit]\n";
  unit += std::string("Description=") + SERVICE_DESCRIPTION + "\n";
  // The start sets the virtual printer up with CUPS's tools, so it comes after CUPS where CUPS is
  // installed; an ordering only, so a machine without CUPS starts the service all the same.
  unit += "After=network-online.target systemd-logind.service cups.service\n";
  unit += "Wants=network-online.target\n";
  // Never give up restarting: the service is how the computer stays reachable.
  unit += "StartLimitIntervalSec=0\n";
  unit += "\n[Service]\n";
  unit += "Type=notify\n";
  unit += "ExecStart=" + quoted(executable.string()) + " --vurire\n";
  unit += "Restart=on-failure\n";
  unit += "RestartSec=5\n";
  unit += "TimeoutStopSec=10\n";
  unit += "\n[Install]\n";
  unit += "WantedBy=multi-user.target\n";
  return unit;
}

}  // namespace bz::vurire
