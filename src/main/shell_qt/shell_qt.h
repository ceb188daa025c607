#pragma once
// The web-view shell on Qt WebEngine: the windows ("main", "uzak-N", "pencere-N") on one named
// profile that serves the embedded pages on the application's own origin, the invoke bridge of
// every window, the tray icon, notifications and the running instance's side of the
// single-instance guard. Everything here lives on the window thread (Qt's main thread); other
// threads reach it only through the ShellServices calls, which post to that thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "main/shell_core/app_config.h"
#include "main/shell_core/acilis/app_setup_steps.h"
#include "main/shell_core/komutlar/command_dispatcher.h"
#include "main/shell_core/notifications.h"
#include "main/shell_core/acilis/single_instance.h"

class QLocalServer;
class QMenu;
class QSystemTrayIcon;
class QWebEngineProfile;

namespace bz::app {

class ShellWindow;

// Registers the scheme of the own pages; must run before the QApplication exists.
void register_app_scheme(const AppConfig& config);

// The browser flags of every window. They are process-wide in Qt WebEngine: set them before the
// QApplication exists. Keeps what QTWEBENGINE_CHROMIUM_FLAGS already holds after the fixed flags.
void set_browser_arguments();

struct ShellSetup {
  const AppConfig* config = nullptr;  // must outlive the shell
  CommandContext commands;            // `shell` is filled in by the shell itself
  Dispatcher dispatcher;              // empty: command_dispatcher with `commands`
  // The second start's hand-over, on the window thread; empty: on_second_instance.
  std::function<void(const Handover&)> on_second_instance;
  // The setup's threads (stray-process kill, hardware hook, device long-poll); the product passes
  // product_setup_steps(). Without `start_thread` the setup starts none of them.
  SetupSteps steps;
};

// Where a new window starts and how it looks.
struct WindowSpec {
  QString label;
  QString page;  // a path on the own origin ("/index.html"), or empty for "about:blank"
  QString title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool centred = false;
  bool visible = true;
  std::string init_script;  // run in the top document before the page's scripts
};

class WindowedShell final : public QObject, public ShellServices {
 public:
  // Needs the QApplication (and register_app_scheme before it).
  explicit WindowedShell(ShellSetup setup);
  ~WindowedShell() override;
  WindowedShell(const WindowedShell&) = delete;
  WindowedShell& operator=(const WindowedShell&) = delete;

  // The setup step: the stray-process kill and the hardware hook, the main window with its close
  // rule, the device long-poll unless the machine service is installed, the tray icon with its
  // menu (without a system tray: a menu bar on the main window holding "Çıkış", and the window
  // minimised instead of hidden), and the test notification of "--bildirim-dene".
  Result<void> app_setup(std::span<const std::string> args);

  // Listens for second starts on `socket_path`; the caller holds the instance lock.
  Result<void> listen_for_second_starts(const std::string& socket_path);

  ShellWindow* window(const QString& label) const;
  ShellWindow* main_window() const { return window(QStringLiteral("main")); }
  std::vector<QString> window_labels() const;
  // The tray icon; null where the desktop has no system tray.
  QSystemTrayIcon* tray() const { return tray_; }
  QWebEngineProfile* profile() const { return profile_; }
  const AppConfig& config() const { return *setup_.config; }

  // Unminimizes, shows and focuses the main window, when it exists. Any thread.
  void show_main_window() override;
  // The second start's callback: an invitation code in element 0 is stored; the main window is
  // brought forward.
  void on_second_instance(const Handover& handover);

  ShellWindow* create_window(const WindowSpec& spec);

  // Called by the windows (window thread).
  void handle_call(CommandCall call, bool own_origin, Reply reply);
  // The main window's close rule (window thread); true: the close proceeds, false: it only hides.
  bool main_close_requested();
  void window_closing(ShellWindow& window);
  void window_gone(const QString& label);
  std::uint64_t next_window_number() { return window_counter_.fetch_add(1); }

  // ShellServices
  void notify_user(const std::string& title, const std::string& body) override;
  bool open_url(const std::string& address) override;
  void close_window_soon(const std::string& label) override;
  Result<void> window_call(std::string_view call, const std::string& label) override;
  void open_remote_view(RemoteViewRequest request, Reply reply) override;
  void pick_file(const std::string& title, FileChosen chosen) override;
  bool open_folder(const std::filesystem::path& folder) override;
  bool show_item(const std::filesystem::path& item) override;
  bool open_document(const std::filesystem::path& document, std::string_view mime_type) override;

  // Runs fn on the window thread (now when called there).
  void post(std::function<void()> fn);

 private:
  void open_remote_view_here(RemoteViewRequest request, Reply reply);

  ShellSetup setup_;
  QWebEngineProfile* profile_ = nullptr;  // child of this
  std::map<QString, QPointer<ShellWindow>> windows_;
  std::atomic<std::uint64_t> window_counter_{0};
  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<QMenu> tray_menu_;
  QLocalServer* instance_server_ = nullptr;
  std::unique_ptr<DesktopNotifier> notifier_;
  NotificationGate notification_gate_;
  bool shutting_down_ = false;
};

}  // namespace bz::app
