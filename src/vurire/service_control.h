#pragma once
// The service manager as the installation and removal modes and the main window's status use it:
// systemd here, through its unit file and systemctl. Blocking; no state of its own.

#include <filesystem>
#include <string>

#include "ortak/result.h"
#include "ortak/tool_process.h"

namespace bz::vurire {

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // The service is installed (its unit file is in place).
  virtual bool installed() = 0;
  // The service runs now.
  virtual bool running() = 0;
  // Stops it; the outcome is not looked at (a missing or stopped service is no failure).
  virtual void stop() = 0;
  // Starts it; an already running service is a success. The text is the tool's output.
  virtual ToolOutcome start() = 0;
  // Installs the unit and enables it at boot; the failure text is the reason or the tool's
  // output.
  virtual Result<void> create(const std::string& unit_text) = 0;
  // Replaces the unit of an installed service; failures are not looked at.
  virtual void reconfigure(const std::string& unit_text) = 0;
  // Disables and deletes the service; true exactly when it was there and is gone.
  virtual bool remove() = 0;
};

// systemd: the unit file "BrisundalZuza.service" in `unit_folder`, systemctl at `systemctl`.
class SystemdServiceControl final : public ServiceControl {
 public:
  SystemdServiceControl(std::filesystem::path unit_folder, std::filesystem::path systemctl)
      : unit_folder_(std::move(unit_folder)), systemctl_(std::move(systemctl)) {}
  // The machine's: /etc/systemd/system and /usr/bin/systemctl.
  SystemdServiceControl();

  bool installed() override;
  bool running() override;
  void stop() override;
  ToolOutcome start() override;
  Result<void> create(const std::string& unit_text) override;
  void reconfigure(const std::string& unit_text) override;
  bool remove() override;

 private:
  ToolOutcome systemctl(std::vector<std::string> args);
  Result<void> write_unit(const std::string& unit_text);

  std::filesystem::path unit_folder_;
  std::filesystem::path systemctl_;
};

}  // namespace bz::vurire
