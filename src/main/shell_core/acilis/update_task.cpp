#include "main/shell_core/acilis/update_task.h"

#include "ev/mod/support_session.h"
#include "ortak/runtime.h"

namespace bz::app {
namespace {

template <class F>
auto blocking(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
  co_return co_await run_blocking(runtime().blocking_pool(), std::move(fn));
}

}  // namespace

std::string update_notice_body(std::string_view version) {
  return std::string(version) +
         " sürümü kuruluyor; uygulama birkaç saniye içinde yeniden açılacak.";
}

bool session_busy(mod::SessionSlot& slot) {
  return slot.with_lock([](std::shared_ptr<mod::SupportSession>& session) {
    if (!session) return false;
    return mod::technician_engaged(*session->status.lock());
  });
}

bool remote_view_open(std::span<const std::string> window_labels) {
  for (const std::string& label : window_labels)
    if (label.size() >= 5 && label.starts_with("uzak-")) return true;
  return false;
}

asio::awaitable<void> update_task(AppUpdateSteps steps) {
  co_await steps.wait(UPDATE_FIRST_WAIT);
  while (true) {
    Duration delay = UPDATE_INTERVAL;
    auto make = steps.make_updater;
    auto settings = co_await blocking(std::move(make));
    if (settings) {
      auto check = [f = steps.check, s = *settings] { return f(s); };
      auto offer = co_await blocking(std::move(check));
      if (offer && *offer) {
        auto busy = steps.busy;
        if (co_await blocking(std::move(busy))) {
          delay = UPDATE_BUSY_RETRY;
        } else {
          // The download and its signature come before any word to the user: a build that
          // does not verify shows nothing, every 30 minutes again.
          auto prepare = [f = steps.prepare, s = *settings, o = **offer] { return f(s, o); };
          if (co_await blocking(std::move(prepare))) {
            auto busy_again = steps.busy;
            if (co_await blocking(std::move(busy_again))) {
              delay = UPDATE_BUSY_RETRY;
            } else {
              steps.notify(std::string(UPDATE_NOTICE_TITLE), update_notice_body((*offer)->version));
              auto place = [f = steps.put_in_place, s = *settings, o = **offer] { return f(s, o); };
              if (co_await blocking(std::move(place))) {
                // The new build is in place. A session that started since the last look must
                // not be cut off: the restart waits until the program is free.
                while (true) {
                  auto restart = steps.restart_when_free;
                  if (co_await blocking(std::move(restart))) co_return;
                  co_await steps.wait(UPDATE_BUSY_RETRY);
                }
              }
            }
          }
        }
      }
    }
    co_await steps.wait(delay);
  }
}

}  // namespace bz::app
