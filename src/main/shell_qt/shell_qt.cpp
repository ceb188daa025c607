#include "main/shell_qt/shell_qt.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <cstdlib>

#include "main/shell_qt/asset_scheme_qt.h"
#include "main/shell_qt/desktop_open.h"
#include "main/shell_qt/file_dialog_qt.h"
#include "main/role/invitation.h"
#include "main/shell_qt/notifier_dbus_qt.h"
#include "main/shell_core/komutlar/tab_tables.h"
#include "main/shell_core/text_rules.h"
#include "main/shell_qt/update_restart.h"
#include "main/shell_qt/web_window_qt.h"
#include "main/shell_core/window_title.h"
#include "ortak/utf8.h"

namespace bz::app {
namespace {

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr std::string_view TRAY_OPEN_TEXT = "Brisundal Duzu'yu a\u00e7";
constexpr std::string_view TRAY_EXIT_TEXT = "\u00c7\u0131k\u0131\u015f";

// Where a file dialog opens: the user's documents when they exist, else the home folder (the
// program's working folder means nothing to the user).
QString start_folder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

}  // namespace

void register_app_scheme(const AppConfig& config) {
  // Host syntax keeps "bzapp://localhost" a proper origin (with Path syntax it is not), and a
  // secure scheme lets the pages use what needs a secure context (WebRTC, local storage).
  QWebEngineUrlScheme scheme(QByteArray::fromStdString(config.origins.own_scheme));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void set_browser_arguments() {
  // The pages are Turkish and start media without a user gesture. What the environment already
  // asks of the engine follows, unless it is not valid text.
  std::string flags = "--lang=tr --autoplay-policy=no-user-gesture-required";
  const char* extra = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (extra && extra[0] && utf8::is_valid(extra)) flags += std::string(" ") + extra;
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

WindowedShell::WindowedShell(ShellSetup setup)
    : setup_(std::move(setup)), notification_gate_(program_clock()) {
  setup_.commands.shell = this;
  if (!setup_.dispatcher) {
    const CommandContext* context = &setup_.commands;
    setup_.dispatcher = [context](CommandCall call, Reply reply) {
      return command_dispatcher(*context, std::move(call), std::move(reply));
    };
  }
  if (!setup_.on_second_instance)
    setup_.on_second_instance = [this](const Handover& handover) { on_second_instance(handover); };

  profile_ = new QWebEngineProfile(QStringLiteral("BrisundalDuzu"), this);
  profile_->setHttpAcceptLanguage(QStringLiteral("tr"));
  QWebEngineSettings* settings = profile_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  // The remote view asks for full screen; each window decides whether to grant it.
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  profile_->installUrlSchemeHandler(QByteArray::fromStdString(config().origins.own_scheme),
                                    new AssetSchemeHandler(config(), this));

  notifier_ =
      std::make_unique<DBusNotifier>([this](std::function<void()> fn) { post(std::move(fn)); },
                                     [this]() -> QWidget* { return main_window(); });

  if (auto icon = brotli_decode(config().window_icon_brotli)) {
    QImage image;
    if (image.loadFromData(reinterpret_cast<const uchar*>(icon->data()),
                           static_cast<qsizetype>(icon->size()), "PNG"))
      QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
  }
}

WindowedShell::~WindowedShell() {
  // The windows' pages use the profile: they go first, without the last-window exit.
  shutting_down_ = true;
  std::vector<ShellWindow*> open;
  for (auto& [label, window] : windows_)
    if (window) open.push_back(window);
  for (ShellWindow* window : open) delete window;
  delete tray_;
  tray_ = nullptr;
}

void WindowedShell::post(std::function<void()> fn) {
  if (QThread::currentThread() == thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

ShellWindow* WindowedShell::window(const QString& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.data();
}

std::vector<QString> WindowedShell::window_labels() const {
  std::vector<QString> labels;
  for (const auto& [label, window] : windows_)
    if (window) labels.push_back(label);
  return labels;
}

ShellWindow* WindowedShell::create_window(const WindowSpec& spec) {
  auto* window = new ShellWindow(*this, spec.label);
  windows_[spec.label] = window;
  if (!spec.init_script.empty()) {
    QWebEngineScript script;
    script.setName(QStringLiteral("bz-baslangic"));
    script.setSourceCode(QString::fromStdString(spec.init_script));
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    window->page()->scripts().insert(script);
  }
  window->setWindowTitle(spec.title);
  window->resize(spec.width, spec.height);
  window->setMinimumSize(spec.min_width, spec.min_height);
  if (spec.centred) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      window->move(area.center() - QPoint(spec.width / 2, spec.height / 2));
    }
  }
  if (!spec.page.isEmpty())
    window->page()->load(QUrl(QString::fromStdString(config().own_origin) + spec.page));
  if (spec.visible) window->show();
  return window;
}

Result<void> WindowedShell::app_setup(std::span<const std::string> args) {
  const SetupSteps& steps = setup_.steps;
  if (steps.start_thread) {
    const char* hook = std::getenv(std::string(HARDWARE_HOOK_VARIABLE).c_str());
    start_early_setup_threads(steps, hook ? std::optional<std::string>(hook) : std::nullopt);
  }

  WindowSpec main;
  main.label = QStringLiteral("main");
  main.page = QStringLiteral("/index.html");
  main.title = to_qstring(PRODUCT_NAME);
  main.width = 1000;
  main.height = 660;
  main.min_width = 760;
  main.min_height = 560;
  main.centred = true;
  // Without a tray (GNOME has none unless an extension adds it) the main window is the
  // program's only handle: it starts minimised instead of hidden, and its own menu holds "Çıkış".
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  const bool background = has_switch(args, "--arka-plan");
  main.visible = !background;
  ShellWindow* main_window = create_window(main);
  if (background && !tray) main_window->showMinimized();

  if (steps.start_thread) start_device_poll_unless_service(steps, *this);

  if (tray) {
    tray_menu_ = std::make_unique<QMenu>();
    QAction* open = tray_menu_->addAction(to_qstring(TRAY_OPEN_TEXT));
    QAction* exit = tray_menu_->addAction(to_qstring(TRAY_EXIT_TEXT));
    connect(open, &QAction::triggered, this, [this] { show_main_window(); });
    connect(exit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    tray_->setToolTip(to_qstring(PRODUCT_NAME));
    tray_->setContextMenu(tray_menu_.get());
    // A left click (its release) arrives as Trigger; the right button opens the menu.
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (reason == QSystemTrayIcon::Trigger) show_main_window();
            });
    tray_->show();
  } else {
    auto* bar = new QMenuBar(main_window);
    QMenu* menu = bar->addMenu(to_qstring(PRODUCT_NAME));
    QAction* exit = menu->addAction(to_qstring(TRAY_EXIT_TEXT));
    connect(exit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    main_window->layout()->setMenuBar(bar);
  }

  if (has_switch(args, "--bildirim-dene"))
    notify_user(std::string(PRODUCT_NAME), "Bildirimler \u00e7al\u0131\u015f\u0131yor.");
  start_update_task(*this, args);
  return {};
}

Result<void> WindowedShell::listen_for_second_starts(const std::string& socket_path) {
  const QString path = QString::fromStdString(socket_path);
  // The caller holds the instance lock, so a socket file left there is stale.
  QLocalServer::removeServer(path);
  instance_server_ = new QLocalServer(this);
  instance_server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!instance_server_->listen(path))
    return fail("Tek örnek soketi dinlenemedi: " + instance_server_->errorString().toStdString());
  connect(instance_server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = instance_server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      if (!peer_is_same_user(static_cast<int>(client->socketDescriptor()))) {
        client->abort();
        continue;
      }
      // A caller that never completes its message is dropped after a while.
      QTimer::singleShot(10000, client, [client] { client->abort(); });
      connect(client, &QLocalSocket::readyRead, client, [this, client] {
        if (client->bytesAvailable() < 4) return;
        unsigned char prefix[4];
        client->peek(reinterpret_cast<char*>(prefix), 4);
        const std::uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
                                     (static_cast<std::uint32_t>(prefix[3]) << 24);
        if (length > HANDOVER_MAX_BYTES) {
          client->abort();
          return;
        }
        if (client->bytesAvailable() < static_cast<qint64>(4 + length)) return;
        client->read(4);
        const QByteArray body = client->read(length);
        const auto handover = decode_handover_body(body.toStdString());
        if (!handover) {
          client->abort();
          return;
        }
        client->write(QByteArray::fromStdString(std::string(HANDOVER_ACK)));
        client->flush();
        client->disconnectFromServer();
        setup_.on_second_instance(*handover);
      });
    }
  });
  return {};
}

void WindowedShell::show_main_window() {
  post([this] {
    if (ShellWindow* main = main_window()) main->bring_forward();
  });
}

void WindowedShell::on_second_instance(const Handover& handover) {
  if (!handover.args.empty())
    if (auto code = invitation_code_from_exe_name(handover.args.front()))
      set_pending_invitation(std::move(*code));
  show_main_window();
}

void WindowedShell::handle_call(CommandCall call, bool own_origin, Reply reply) {
  route_call(*config().access_table, setup_.commands, setup_.dispatcher, std::move(call),
             own_origin, std::move(reply));
}

bool WindowedShell::main_close_requested() {
  // Enrolled with unattended access on, the program stays (in the tray, or minimised where there
  // is none) and its device long-poll keeps this computer reachable.
  return main_close_proceeds();
}

void WindowedShell::window_closing(ShellWindow& window) {
  // A remote-view window closed with its close button leaves nothing behind either: the same
  // clean-up as the page's own uzak_kapat without a tab.
  const std::string label = window.label().toStdString();
  if (is_remote_view_label(label)) close_tab_state(label, label);
}

void WindowedShell::window_gone(const QString& label) {
  windows_.erase(label);
  // The last window closed ends the application, like the tray's exit.
  if (!shutting_down_ && windows_.empty())
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void WindowedShell::notify_user(const std::string& title, const std::string& body) {
  app::notify_user(notification_gate_, *notifier_, title, body);
}

bool WindowedShell::open_url(const std::string& address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

void WindowedShell::close_window_soon(const std::string& label) {
  if (ShellWindow* target = window(QString::fromStdString(label))) {
    target->mark_closing();
    QTimer::singleShot(0, target, [target] { target->close(); });
  }
}

Result<void> WindowedShell::window_call(std::string_view call, const std::string& label) {
  ShellWindow* target = window(QString::fromStdString(label));
  if (!target) return fail("window not found");
  if (call == SHELL_CALL_SHOW) {
    target->show();
  } else if (call == SHELL_CALL_UNMINIMIZE) {
    target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
  } else {
    target->raise();
    target->activateWindow();
  }
  return {};
}

void WindowedShell::open_remote_view(RemoteViewRequest request, Reply reply) {
  auto work = [this, request = std::move(request), reply = std::move(reply)]() mutable {
    open_remote_view_here(std::move(request), std::move(reply));
  };
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void WindowedShell::pick_file(const std::string& title, FileChosen chosen) {
  // Always queued: the dialog's own event loop must not run inside a bridge call.
  auto ask = [title, chosen = std::move(chosen)] {
    const QString path =
        choose_files(nullptr, QString::fromStdString(title), start_folder(), FileChoice::ONE).value(0);
    if (path.isEmpty()) {
      chosen(std::nullopt);
      return;
    }
    chosen(std::filesystem::path(path.toStdString()));
  };
  QMetaObject::invokeMethod(this, std::move(ask), Qt::QueuedConnection);
}

// The file manager is asked over the application's D-Bus connection on the window thread; from
// another thread the request is handed there and counts as made.
bool WindowedShell::open_folder(const std::filesystem::path& folder) {
  if (QThread::currentThread() == thread()) return file_manager_show(folder, false);
  post([folder] { file_manager_show(folder, false); });
  return true;
}

bool WindowedShell::show_item(const std::filesystem::path& item) {
  if (QThread::currentThread() == thread()) return file_manager_show(item, true);
  post([item] { file_manager_show(item, true); });
  return true;
}

bool WindowedShell::open_document(const std::filesystem::path& document,
                                  std::string_view mime_type) {
  return open_with_default_for_type(document, mime_type);
}

void WindowedShell::open_remote_view_here(RemoteViewRequest request, Reply reply) {
  for (const auto& [label, window] : windows_) {
    if (!window || window->closing() || !is_remote_view_label(label.toStdString())) continue;
    QPointer<ShellWindow> target(window);
    auto answered = std::make_shared<bool>(false);
    auto asked = std::make_shared<RemoteViewRequest>(std::move(request));
    // A window that goes before its page took the tab, or whose page refuses it because it is
    // closing (its last tab has just closed), cannot show it: the tab goes to another window.
    auto elsewhere = [this, asked, reply, answered] {
      if (std::exchange(*answered, true)) return;
      if (shutting_down_) {
        reply(CommandAnswer::rejection("Pencere kapand\u0131; sekme eklenemedi."));
        return;
      }
      open_remote_view_here(*asked, reply);
    };
    // A window opened a moment ago may still be loading its page: the tab is queued there once
    // the page's own script can take it.
    window->after_first_load([target, reply, answered, elsewhere, script = asked->queue_script] {
      if (!target) return;
      target->page()->runJavaScript(
          QString::fromStdString(script), QWebEngineScript::MainWorld,
          [target, reply, answered, elsewhere](const QVariant& taken) {
            if (*answered) return;
            if (!target || taken.typeId() != QMetaType::Bool || !taken.toBool()) {
              if (target) target->mark_closing();
              elsewhere();
              return;
            }
            *answered = true;
            target->bring_forward();
            reply(CommandAnswer::result(nullptr));
          });
    });
    connect(window, &QObject::destroyed, this, elsewhere);
    return;
  }
  WindowSpec spec;
  spec.label = QStringLiteral("uzak-%1").arg(next_window_number());
  spec.page = QStringLiteral("/sekmeler.html");
  spec.title = QString::fromStdString(request.window_title);
  spec.width = 1280;
  spec.height = 800;
  spec.min_width = 640;
  spec.min_height = 420;
  spec.init_script = request.init_script;
  create_window(spec);
  reply(CommandAnswer::result(nullptr));
}

}  // namespace bz::app
