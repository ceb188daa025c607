#pragma once
// The operating-system services that the host session and its control channel use: whether the
// computer is locked, the blanking window, the workstation lock and Ctrl+Alt+Del. One backend per
// platform (host_services_linux.cpp); tests use a fake.

#include <atomic>
#include <memory>
#include <string_view>

#include "ev/masaustu/session_lock.h"
#include "ortak/result.h"

namespace bz::mod {

using masaustu::TEXT_LOCK_FAILED;

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Blocking: run on the blocking pool. Whether the computer is locked (the secure desktop is the
  // input desktop).
  virtual bool secure_desktop_active() = 0;

  // Blocking: locks the console user's session; success, or the Turkish text of the failure.
  virtual Result<void> lock_workstation() = 0;

  // Blocking: asks for the secure attention sequence (Ctrl+Alt+Del); whether it was delivered.
  virtual bool request_secure_attention() = 0;

  // Blocking (up to 5 s): shows the blanking window, which stays until `running` turns false.
  // Success once the window is shown, else the Turkish text of the failure. The window's thread
  // keeps its own reference to `running`.
  virtual Result<void> start_blanking(std::shared_ptr<std::atomic<bool>> running) = 0;
};

// The services of this platform. Shared: blocking work on the pool keeps it alive.
std::shared_ptr<HostServices> system_host_services();

}  // namespace bz::mod
