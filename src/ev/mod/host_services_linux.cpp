// Linux backend of the host services. logind stands in for the Windows console session: its
// LockedHint says whether the session is locked, its LockSession asks the session's screen locker
// to lock. X has no way to keep a window out of a screen grab, so blanking does not cover the
// screen with a window: it darkens the monitors and holds back the local input instead
// (masaustu/local_blanking.h), on a thread of its own that keeps it in effect while its flag is
// set and puts everything back when the flag falls.

#include <systemd/sd-bus.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "ev/masaustu/input_desktop.h"
#include "ev/masaustu/local_blanking.h"
#include "ev/masaustu/session_lock.h"
#include "ev/mod/host_services.h"
#include "ev/mod/host_services_linux.h"
#include "ev/mod/screen_blanking.h"
#include "ortak/clock.h"
#include "ortak/process_mode.h"

namespace bz::mod {
namespace {

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

class LinuxHostServices final : public HostServices {
 public:
  bool secure_desktop_active() override {
    return secure_desktop_named(masaustu::input_desktop_name());
  }

  Result<void> lock_workstation() override {
    // The agent counts a console that already shows the lock or login screen as locked.
    if (agent_mode() && secure_desktop_named(masaustu::input_desktop_name())) return {};
    const auto session_id = masaustu::logind_session_id();
    if (!session_id) return fail(std::string(TEXT_LOCK_FAILED));
    return lock_session_confirmed(*session_id);
  }

  // Ctrl+Alt+Del is no secure attention sequence on Linux: to X it is an ordinary key chord, and
  // injecting it would pretend to a request that nothing here serves. Nothing is delivered.
  bool request_secure_attention() override { return false; }

  Result<void> start_blanking(std::shared_ptr<std::atomic<bool>> running) override {
    auto report = std::make_shared<std::promise<Result<void>>>();
    auto reported = report->get_future();
    try {
      std::thread(blanking_thread, std::move(report), std::move(running)).detach();
    } catch (const std::system_error&) {
      return fail(std::string(TEXT_BLANKING_NOT_STARTED));
    }
    if (reported.wait_for(BLANKING_START_LIMIT) != std::future_status::ready)
      return fail(std::string(TEXT_BLANKING_NOT_STARTED));
    return reported.get();
  }

 private:
  // Darkens, reports, then keeps the blanking in effect (re-asserted about once a second) until
  // the flag falls; the blanking's end puts everything back.
  static void blanking_thread(std::shared_ptr<std::promise<Result<void>>> report,
                              std::shared_ptr<std::atomic<bool>> running) {
    auto blanking = masaustu::start_local_blanking();
    if (!blanking) {
      report->set_value(fail(blanking.error()));
      return;
    }
    report->set_value(Result<void>{});
    const Clock& clock = program_clock();
    for (int pass = 1; running->load(); ++pass) {
      if (pass % 10 == 0) (*blanking)->reassert();
      clock.sleep_for(BLANKING_PASS);
    }
  }
};

}  // namespace

bool secure_desktop_named(const std::optional<std::string>& desktop) {
  if (!desktop || desktop->size() != 8) return false;
  constexpr std::string_view SECURE = "winlogon";
  for (std::size_t i = 0; i < SECURE.size(); ++i) {
    char c = (*desktop)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != SECURE[i]) return false;
  }
  return true;
}

Result<void> logind_lock_session(const std::string& session_id) {
  sd_bus* raw_bus = nullptr;
  if (sd_bus_open_system(&raw_bus) < 0) return fail(std::string(TEXT_LOCK_FAILED));
  const std::unique_ptr<sd_bus, BusUnref> bus(raw_bus);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "LockSession", &error, nullptr,
                                   "s", session_id.c_str());
  sd_bus_error_free(&error);
  if (r < 0) return fail(std::string(TEXT_LOCK_FAILED));
  return {};
}

Result<void> lock_session_confirmed(const std::string& session_id) {
  if (Result<void> asked = logind_lock_session(session_id); !asked) return asked;
  const Clock& clock = program_clock();
  const Instant deadline = clock.now() + LOCK_CONFIRM_LIMIT;
  for (;;) {
    if (masaustu::session_locked_hint(session_id) == true) return {};
    if (clock.now() >= deadline) return fail(std::string(TEXT_LOCK_FAILED));
    clock.sleep_for(LOCK_CONFIRM_POLL);
  }
}

std::shared_ptr<HostServices> system_host_services() {
  return std::make_shared<LinuxHostServices>();
}

}  // namespace bz::mod
