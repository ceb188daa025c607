#pragma once
// Desktop notifications of the windowed application: control characters removed, title cut to
// 60 and body to 200 characters, at most one notification in any 3 seconds, and an attention
// request on the main window after each shown one.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ortak/clock.h"

namespace bz::app {

inline constexpr std::size_t NOTIFICATION_TITLE_CHARS = 60;
inline constexpr std::size_t NOTIFICATION_BODY_CHARS = 200;

// The platform side: the desktop's notification service and the main window. Both calls may fail
// silently; they are made from any thread.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual void show(const std::string& title, const std::string& body) = 0;
  // Asks for the user's attention on the main window, when it exists.
  virtual void request_attention_on_main() = 0;
};

// The 3-second window: the first call passes; a call less than 3 whole seconds after the last
// passed one is dropped without moving the window on.
class NotificationGate final {
 public:
  explicit NotificationGate(const Clock& clock) : clock_(clock) {}
  bool admit();

 private:
  const Clock& clock_;
  std::mutex mutex_;
  std::optional<Instant> last_shown_;
};

// notify_user: never fails towards its caller. Only the gate's check-and-store is locked.
void notify_user(NotificationGate& gate, DesktopNotifier& notifier, const std::string& title,
                 const std::string& body);

}  // namespace bz::app
