#include "ev/masaustu/wayland_session.h"

#include <mutex>
#include <utility>

#include "ev/masaustu/mutter_session.h"
#include "ev/masaustu/portal_session.h"

namespace bz::masaustu {

Result<std::shared_ptr<WaylandSession>> shared_wayland_session(WaylandInterface through) {
  static std::mutex mutex;
  static std::weak_ptr<WaylandSession> running;
  static WaylandInterface running_through = WaylandInterface::MUTTER;
  std::lock_guard lock(mutex);
  if (auto session = running.lock();
      session && running_through == through && !session->ended() && !session->layout_changed()) {
    return session;
  }
  auto started = through == WaylandInterface::PORTAL ? start_portal_session(PORTAL_ANSWER_LIMIT)
                                                     : start_mutter_session();
  if (!started) return Error{started.error()};
  running = *started;
  running_through = through;
  return started;
}

}  // namespace bz::masaustu
