#pragma once
// Desktop notifications over the freedesktop notification service on the session bus; the
// attention request marks the main window as demanding attention (the window manager's urgency
// hint). A missing service is ignored, like any other failure.

#include <functional>

#include "main/shell_core/notifications.h"

class QWidget;

namespace bz::app {

class DBusNotifier final : public DesktopNotifier {
 public:
  // `post_to_window_thread` carries work to the window thread; `main_window` is called there.
  DBusNotifier(std::function<void(std::function<void()>)> post_to_window_thread,
               std::function<QWidget*()> main_window);
  void show(const std::string& title, const std::string& body) override;
  void request_attention_on_main() override;

 private:
  std::function<void(std::function<void()>)> post_;
  std::function<QWidget*()> main_window_;
};

}  // namespace bz::app
