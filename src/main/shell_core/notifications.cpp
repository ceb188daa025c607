#include "main/shell_core/notifications.h"

#include <chrono>

#include "main/shell_core/text_rules.h"

namespace bz::app {

bool NotificationGate::admit() {
  std::lock_guard lock(mutex_);
  const Instant now = clock_.now();
  if (last_shown_ &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *last_shown_).count() < 3)
    return false;
  last_shown_ = now;
  return true;
}

void notify_user(NotificationGate& gate, DesktopNotifier& notifier, const std::string& title,
                 const std::string& body) {
  if (!gate.admit()) return;
  notifier.show(strip_control_chars(title, NOTIFICATION_TITLE_CHARS),
                strip_control_chars(body, NOTIFICATION_BODY_CHARS));
  notifier.request_attention_on_main();
}

}  // namespace bz::app
