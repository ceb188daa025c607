#pragma once
// The windowed application's background update: 20 s after the start and then every 30 minutes
// it asks the updater whether a newer build is published; while the computer is being supported
// or a remote view is open it tries again every 2 minutes instead. A newer build is downloaded
// and its signature verified first; only then the user is told with a notification, the build is
// put in place and the application restarts — unless a session started meanwhile, in which case
// the restart waits for the program to be free. Every failure is silent.

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ev/guncelle/update_install.h"
#include "ortak/clock.h"
#include "ortak/result.h"

namespace bz::mod {
class SessionSlot;
}

namespace bz::app {

inline constexpr std::chrono::seconds UPDATE_FIRST_WAIT{20};
inline constexpr std::chrono::seconds UPDATE_INTERVAL{1800};
inline constexpr std::chrono::seconds UPDATE_BUSY_RETRY{120};

inline constexpr std::string_view UPDATE_NOTICE_TITLE = "Brisundal Duzu güncelleniyor";
// "{} sürümü kuruluyor; uygulama birkaç saniye içinde yeniden açılacak." with the version.
std::string update_notice_body(std::string_view version);

// The task's reach into the program. The blocking steps run on the run time's blocking pool.
struct AppUpdateSteps {
  // Settings for this cycle's updater; a failure skips the cycle.
  std::function<Result<guncelle::UpdateSettings>()> make_updater;
  std::function<Result<std::optional<guncelle::UpdateOffer>>(const guncelle::UpdateSettings&)>
      check;
  // Download and signature check (nothing of the program changes).
  std::function<Result<void>(const guncelle::UpdateSettings&, const guncelle::UpdateOffer&)>
      prepare;
  // The switch with its trial start and way back.
  std::function<Result<void>(const guncelle::UpdateSettings&, const guncelle::UpdateOffer&)>
      put_in_place;
  std::function<bool()> busy;
  std::function<void(const std::string& title, const std::string& body)> notify;
  // Restarts the program unless it is busy at that very moment: true when the restart is under
  // way (the process then ends), false when it must wait.
  std::function<bool()> restart_when_free;
  // Waits on the program clock; tests replace it.
  std::function<asio::awaitable<void>(Duration)> wait;
};

// Endless: runs until the process ends (or its restart is under way). Nobody awaits it.
asio::awaitable<void> update_task(AppUpdateSteps steps);

// The support session in `slot` is in a stage that an update must not interrupt ("onay",
// "baglaniyor", "bagli"). Slot lock first, then the session's status lock.
bool session_busy(mod::SessionSlot& slot);

// One of the labels is a remote-view window ("uzak-…").
bool remote_view_open(std::span<const std::string> window_labels);

}  // namespace bz::app
